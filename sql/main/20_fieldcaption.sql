-- Field captions and keyword lists.
--
-- Rows with tablename 'cominfo' are the company fields in the order the engine editor lists them;
-- fieldname is the engine column holding the field's cutting template, comname the company column
-- receiving the value. The template wizard labels a page text with the first row (in id order)
-- one of whose keywords occurs in it, so a row whose keywords are contained in another row's
-- label comes after that row: mobile and fax before telephone ("移动电话", "传真电话"), e-mail and
-- web address before address ("E-mail地址", "网站地址"). Keywords are given with and without
-- colons (half and full width) and with the spaced forms that sites use to align labels.
-- Ids 14 to 21 are the extra fields cs1 to cs8; 31 and above are the keyword rows.

INSERT INTO fieldcaption (id, tablename, fieldname, fieldcaption, comname, keyword) VALUES
    (1, 'cominfo', 'comname', '公司名称', 'name',
     '公司名称：,公司名称:,公司名称,企业名称：,企业名称:,企业名称,单位名称：,单位名称,公司全称,厂家名称,商家名称,公 司 名 称,公司名：,公司名'),
    (2, 'cominfo', 'comlxr', '联系人', 'lxr',
     '联系人：,联系人:,联系人,联 系 人：,联 系 人,联系 人,联 系人,负责人：,负责人,法人代表：,法人代表,法定代表人'),
    (3, 'cominfo', 'comzw', '职务', 'zw',
     '职务：,职务:,职务,职 务：,职 务,职位：,职位,职称：,职称'),
    (4, 'cominfo', 'comjyfw', '经营范围', 'jyfw',
     '经营范围：,经营范围:,经营范围,经营项目：,经营项目,主营产品：,主营产品,主营业务：,主营业务,主营：,主营:,主营,主要产品：,主要产品,主要经营,经营品种,业务范围'),
    (5, 'cominfo', 'commobile', '手机', 'mobile',
     '手机号码：,手机号码,手机：,手机:,手机,手 机：,手 机,移动电话：,移动电话,Mobile：,Mobile:,Mobile'),
    (6, 'cominfo', 'comfax', '传真', 'fax',
     '传真号码：,传真号码,传真电话：,传真电话,传真：,传真:,传真,传 真：,传 真,Fax：,Fax:,FAX:,Fax'),
    (7, 'cominfo', 'comtel', '联系电话', 'tel',
     '联系电话：,联系电话:,联系电话,电话号码：,电话号码,固定电话：,固定电话,办公电话,公司电话,电话：,电话:,电话,电 话：,电 话,Tel：,Tel:,TEL:,Tel'),
    (8, 'cominfo', 'compostcode', '邮政编码', 'postcode',
     '邮政编码：,邮政编码:,邮政编码,邮编：,邮编:,邮编,邮 编：,邮 编'),
    (9, 'cominfo', 'comemail', '电子邮件', 'email',
     '电子邮件：,电子邮件:,电子邮件,电子邮箱：,电子邮箱,邮件地址,邮箱：,邮箱:,邮箱,E-mail：,E-mail:,E-mail,Email：,Email:,Email,EMAIL'),
    (10, 'cominfo', 'comurl', '公司网址', 'url',
     '公司网址：,公司网址:,公司网址,网址：,网址:,网址,网 址：,网 址,网站地址,公司网站：,公司网站,公司主页：,公司主页,主页：,主页:,主页,网站：,网站,Http:,http:'),
    (11, 'cominfo', 'comaddress', '地址', 'address',
     '公司地址：,公司地址,联系地址：,联系地址,通讯地址：,通讯地址,详细地址,地址：,地址:,地址,地 址：,地 址,所在地'),
    (12, 'cominfo', 'jj', '公司简介', 'jj',
     '公司简介：,公司简介:,公司简介,企业简介：,企业简介,公司介绍：,公司介绍,企业介绍,简介：,简介:,简介,简 介,公司概况,企业概况'),
    (14, 'cominfo', 'cs1', '附加1', 'cs1', ''),
    (15, 'cominfo', 'cs2', '附加2', 'cs2', ''),
    (16, 'cominfo', 'cs3', '附加3', 'cs3', ''),
    (17, 'cominfo', 'cs4', '附加4', 'cs4', ''),
    (18, 'cominfo', 'cs5', '附加5', 'cs5', ''),
    (19, 'cominfo', 'cs6', '附加6', 'cs6', ''),
    (20, 'cominfo', 'cs7', '附加7', 'cs7', ''),
    (21, 'cominfo', 'cs8', '附加8', 'cs8', '');

-- Keyword rows of the template wizard. comkey/comname: a link text holding one of these names a
-- company. comkey/comlxr and comkey/comzw: texts that hold a contact's name or position.
-- urlkey: tag names (lower case) that do not change the current tag while links are collected.
INSERT INTO fieldcaption (id, tablename, fieldname, fieldcaption, comname, keyword) VALUES
    (31, 'comkey', 'comname', '公司名称关键字', '',
     '有限公司,有限责任公司,股份公司,公司,集团,厂,企业,商行,经营部,门市部,工作室,研究所,事务所,中心,商店,店,社'),
    (32, 'comkey', 'comlxr', '联系人关键字', '',
     '先生,女士,小姐,经理,联系人'),
    (33, 'comkey', 'comzw', '职务关键字', '',
     '总经理,副总经理,经理,董事长,总监,主管,主任,厂长,部长,销售,业务员,业务代表,采购,总裁'),
    (34, 'urlkey', 'urlkey', '链接内标记', '',
     'b,strong,font,span,em,i,u,small,big,nobr,img,br,center');
