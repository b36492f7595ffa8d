#!/usr/bin/env python3
"""Writes bench/data/company_page.html: one company page of a business directory, about 30 KB,
GBK-encoded, as the field templates of match_bench meet it. The content is fixed (no randomness), so
the page is the same on every run; run this script again only to change the page."""

import os

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "data", "company_page.html")

CITIES = ["长沙", "株洲", "湘潭", "衡阳", "岳阳", "常德", "郴州", "益阳", "永州", "怀化"]
PRODUCTS = ["液压泵", "齿轮箱", "输送带", "轴承座", "减速机", "电动机", "阀门", "法兰", "管件", "钢丝绳",
            "密封件", "联轴器", "滤芯", "紧固件", "链条", "弹簧"]


def head():
    return """<!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 4.01 Transitional//EN">
<html>
<head>
<meta http-equiv="Content-Type" content="text/html; charset=gb2312">
<title>长沙华湘机械设备有限公司-湖南企业名录-黄页大全</title>
<meta name="keywords" content="长沙华湘机械设备有限公司,液压泵,齿轮箱,机械设备">
<meta name="description" content="长沙华湘机械设备有限公司主营液压泵、齿轮箱、输送带等机械设备。">
<link href="/css/style.css" rel="stylesheet" type="text/css">
<script language="javascript" src="/js/common.js"></script>
</head>
<body topmargin="0" leftmargin="0">
"""


def nav():
    items = "".join(
        '<td align="center"><a href="/list.asp?dq=%d" class="nav">%s企业</a></td>\r\n' % (i, c)
        for i, c in enumerate(CITIES))
    return """<table width="960" border="0" align="center" cellpadding="0" cellspacing="0" class="top">
  <tr>
    <td width="200"><a href="/"><img src="/images/logo.gif" width="180" height="60" border="0"></a></td>
    <td align="right">您好，欢迎来到黄页大全！&nbsp;&nbsp;<a href="/login.asp">登录</a>&nbsp;|&nbsp;<a href="/reg.asp">免费注册</a></td>
  </tr>
</table>
<table width="960" border="0" align="center" cellpadding="0" cellspacing="0" class="navbar">
  <tr>
""" + items + """  </tr>
</table>
<table width="960" border="0" align="center" cellpadding="0" cellspacing="0">
  <tr><td class="path">当前位置：<a href="/">首页</a> &gt; <a href="/hunan/">湖南</a> &gt; <a href="/hunan/changsha/">长沙</a> &gt; 机械设备</td></tr>
</table>
"""


def contact():
    return """<table width="960" border="0" align="center" cellpadding="0" cellspacing="0">
<tr>
<td width="700" valign="top">
<table width="100%" border="0" cellpadding="4" cellspacing="1" bgcolor="#CCCCCC" class="info">
  <tr bgcolor="#F5F5F5"><td colspan="2"><h1 class="comname">长沙华湘机械设备有限公司</h1></td></tr>
  <tr bgcolor="#FFFFFF">
    <td width="110" align="right" class="label">主营产品：</td>
    <td class="value">液压泵、齿轮箱、输送带、轴承座、减速机及<b>配件</b>的销售与维修</td>
  </tr>
  <tr bgcolor="#FFFFFF">
    <td colspan="2" class="contact">
      公司名称：长沙华湘机械设备有限公司<br>
      联系人：王建国&nbsp;&nbsp;(经理)<br>
      电话：0731-84561234&nbsp;&nbsp;0731-84561235<br>
      传真：0731-84561236<br>
      手机：13907311234<br>
      地址：湖南省长沙市雨花区劳动东路<font color="#FF0000">139</font>号新城大厦1208室<br>
      邮编：410014<br>
      电子邮件：<a href="mailto:sales@huaxiang-jx.com">sales@huaxiang-jx.com</a><br>
      网址：<a href="http://www.huaxiang-jx.com" target="_blank">http://www.huaxiang-jx.com</a><br>
    </td>
  </tr>
</table>
"""


def intro():
    sentences = [
        "长沙华湘机械设备有限公司成立于二〇〇三年，是一家集研发、生产、销售与技术服务于一体的机械设备企业。",
        "公司位于湖南省会长沙，交通便利，拥有标准化厂房一万二千平方米，各类加工设备一百余台（套）。",
        "主要产品有液压泵、齿轮箱、输送带、轴承座、减速机等，广泛用于冶金、矿山、建材、化工、电力等行业。",
        "公司坚持“质量第一、用户至上”的宗旨，通过了ISO9001:2008质量管理体系认证。",
        "产品远销广东、广西、江西、湖北、贵州、云南等省区，深受广大用户的信赖与好评。",
        "热忱欢迎各界朋友莅临指导、洽谈业务！&nbsp;&nbsp;服务热线：400-888-1234。",
    ]
    body = "<br>\r\n".join(sentences * 5)
    return """<table width="100%" border="0" cellpadding="0" cellspacing="0" class="box">
  <tr><td class="boxtitle">公司简介</td></tr>
  <tr><td class="boxbody"><div class="intro">""" + body + """</div></td></tr>
</table>
"""


def products():
    rows = []
    for i in range(64):
        name = PRODUCTS[i % len(PRODUCTS)]
        city = CITIES[i % len(CITIES)]
        rows.append(
            '  <tr bgcolor="#FFFFFF">\r\n'
            '    <td width="80"><a href="/product/show.asp?id=%d" target="_blank"><img src="/upload/p%d.jpg" width="70" height="50" border="0"></a></td>\r\n'
            '    <td><a href="/product/show.asp?id=%d" target="_blank">%s型号HX-%03d</a><br>产地：%s&nbsp;&nbsp;价格：面议<br>更新：2009-%02d-%02d</td>\r\n'
            '  </tr>\r\n' % (7000 + i, i, 7000 + i, name, i, city, i % 12 + 1, i % 28 + 1))
    return """<table width="100%" border="0" cellpadding="4" cellspacing="1" bgcolor="#DDDDDD" class="products">
  <tr bgcolor="#EEEEEE"><td colspan="2" class="boxtitle">供应产品</td></tr>
""" + "".join(rows) + "</table>\n</td>\n"


def side():
    links = "".join(
        '    <li><a href="/company/show.asp?id=%d">%s%s机械有限公司</a></li>\r\n' % (30000 + i, CITIES[i % 10], "华新联盛达宏泰丰"[i % 8])
        for i in range(40))
    return """<td width="250" valign="top" class="side">
  <div class="sidebox"><div class="sidetitle">相关企业</div>
  <ul>
""" + links + """  </ul></div>
</td>
</tr>
</table>
"""


def foot():
    return """<table width="960" border="0" align="center" cellpadding="0" cellspacing="0" class="foot">
  <tr><td align="center">
    <a href="/about.asp">关于我们</a>&nbsp;|&nbsp;<a href="/contact.asp">联系方式</a>&nbsp;|&nbsp;<a href="/ad.asp">广告服务</a>&nbsp;|&nbsp;<a href="/help.asp">帮助中心</a><br>
    版权所有&copy;2004-2009 黄页大全&nbsp;&nbsp;湘ICP备05001234号<br>
    免责声明：本站信息由企业自行提供，真实性由企业负责。
  </td></tr>
</table>
</body>
</html>
"""


def main():
    html = head() + nav() + contact() + intro() + products() + side() + foot()
    data = html.replace("\n", "\r\n").replace("\r\r\n", "\r\n").encode("gbk")
    os.makedirs(os.path.dirname(OUT), exist_ok=True)
    with open(OUT, "wb") as f:
        f.write(data)
    print("%s: %d bytes" % (OUT, len(data)))


if __name__ == "__main__":
    main()
