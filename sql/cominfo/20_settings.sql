-- Shipped settings: the schema version of the files, the power action after a search, and the
-- expressions that find the page count on the first list page of a site. maxpagecs is a
-- comma-separated list, so an expression holds no comma; they are tried in order and the first
-- match's group 1 gives the count.
--
-- AutoGJTX: a new installation does nothing to the computer when a search completes; the user
-- turns the power action on in the settings window ("搜索完成后"). A data folder made before keeps
-- the value it has (a folder without the row reads the key's default, on).
INSERT INTO XTCS (CSMC, ZFCS) VALUES
    ('SoftVer', '3.7'),
    ('AutoGJTX', '0'),
    ('maxpagecs',
     '共(\d+)页,共\s*(\d+)\s*页,页次：\s*\d+\s*/\s*(\d+),页次:\s*\d+\s*/\s*(\d+),第\s*\d+\s*/\s*(\d+)\s*页,\d+/(\d+)页,页数：\s*\d+\s*/\s*(\d+),总页数[：:]\s*(\d+),共有\s*(\d+)\s*页,分(\d+)页,Page\s+\d+\s+of\s+(\d+)');
