-- The query tool's dictionary: economic categories and enterprise sizes, offered by id order in
-- the import's defaults and found by name in an imported column. A file made before the table
-- existed gets the same rows from the upgrade at start-up (src/store/sqlite/tables.h, zd::kShipped;
-- a test keeps the two alike).
INSERT INTO zd (id, lb, name) VALUES
    (1, '经济类别', '国有企业'),
    (2, '经济类别', '集体企业'),
    (3, '经济类别', '股份合作企业'),
    (4, '经济类别', '联营企业'),
    (5, '经济类别', '有限责任公司'),
    (6, '经济类别', '股份有限公司'),
    (7, '经济类别', '私营企业'),
    (8, '经济类别', '个体经营'),
    (9, '经济类别', '港澳台商投资企业'),
    (10, '经济类别', '外商投资企业'),
    (11, '经济类别', '其他'),
    (21, '企业规模', '大型企业'),
    (22, '企业规模', '中型企业'),
    (23, '企业规模', '小型企业'),
    (24, '企业规模', '微型企业');
