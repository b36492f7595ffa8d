-- cominfo.jdb at the current schema: company records, settings, favourites folders and mail
-- templates. The statements that the programs run against these tables live in
-- src/store/tables.cpp.

-- Company records. The query tool's columns: hyfl the industry category (hyb.id of main.jdb, 0 for
-- none) and hyfl2 the industry as shown (the category's name, or the text an import found when no
-- category has it); note a remark; dq the region category (dqb.id); qygm and jjlb the enterprise
-- size and the economic category (zd.id). LastExport: when the record was last exported (the export dialog and
-- torvane-cli records export), null until then, so that the export range "最新数据" takes the
-- records not exported yet.
CREATE TABLE cominfo (
    id       INTEGER PRIMARY KEY AUTOINCREMENT,
    name     VARCHAR(150),
    lxr      VARCHAR(50),
    tel      VARCHAR(100),
    fax      VARCHAR(100),
    address  VARCHAR(200),
    postcode VARCHAR(20),
    email    VARCHAR(100),
    url      VARCHAR(200),
    jj       TEXT,
    notefrom VARCHAR(255),
    engineid INTEGER DEFAULT 0,
    mobile   VARCHAR(100),
    zw       VARCHAR(50),
    jyfw     VARCHAR(255),
    loaddate TIMESTAMP,
    favid    INTEGER DEFAULT 0,
    cs1      TEXT,
    cs2      TEXT,
    cs3      TEXT,
    cs4      TEXT,
    cs5      TEXT,
    cs6      TEXT,
    cs7      TEXT,
    cs8      TEXT,
    LastExport TIMESTAMP,
    hyfl     INTEGER DEFAULT 0,
    hyfl2    VARCHAR(100),
    note     TEXT,
    dq       INTEGER DEFAULT 0,
    qygm     INTEGER DEFAULT 0,
    jjlb     INTEGER DEFAULT 0
);
-- Record views by engine (an engine's stored companies in id order, their count and their
-- deletion), by favourites folder and by date range. These keys grow in order, so saving a batch
-- touches few index pages. A field with values in no order (name, source address, telephone,
-- e-mail) would cost about one index page written per saved company and cut the crawl's saving
-- speed by half or more: the crawl reads an engine's stored source addresses once when the engine
-- starts, and the duplicate filter, which groups and deletes by such a field, groups it once into a
-- temporary table of its run, indexed there, instead.
CREATE INDEX cominfo_engineid ON cominfo (engineid);
CREATE INDEX cominfo_favid ON cominfo (favid);
CREATE INDEX cominfo_loaddate ON cominfo (loaddate);

-- How many times a stored company name was changed in place. The record views keep the names in
-- memory to find text in them, and read them all again when this count moves; records added or
-- deleted they notice by the newest id and the record count.
-- The search progress of each engine, written in the same transaction as the companies it counts,
-- so that a crash at any instant leaves the two in agreement. The engine table of main.jdb keeps a
-- copy (written right after); where the two differ, this one is the one that was saved with the
-- companies. pagecount is NULL when the search did not read it.
CREATE TABLE crawlprogress (
    engineid    INTEGER PRIMARY KEY,
    zt          INTEGER NOT NULL,
    resultcount INTEGER NOT NULL,
    wcpage      INTEGER NOT NULL,
    pageindex   INTEGER NOT NULL,
    pagecount   INTEGER,
    walkstart   INTEGER NOT NULL
);

CREATE TABLE namechanges (n INTEGER NOT NULL);
INSERT INTO namechanges (n) VALUES (0);
CREATE TRIGGER cominfo_name_changed AFTER UPDATE OF name ON cominfo WHEN old.name IS NOT new.name
BEGIN
    UPDATE namechanges SET n = n + 1;
END;

-- Settings: one row per name.
CREATE TABLE XTCS (
    CSMC VARCHAR(50) NOT NULL,
    ZFCS TEXT
);
CREATE UNIQUE INDEX XTCS_CSMC ON XTCS (CSMC);

-- Favourites folders; parentid 0 is the top level.
CREATE TABLE fav (
    id         INTEGER PRIMARY KEY,
    name       VARCHAR(100),
    parentid   INTEGER DEFAULT 0,
    imageindex INTEGER DEFAULT 0
);

-- The single default mail template (an empty table means empty subject and body).
CREATE TABLE mailmb (
    title VARCHAR(255),
    body  TEXT
);

-- Saved mail templates.
CREATE TABLE MsgMod (
    modCode    INTEGER PRIMARY KEY AUTOINCREMENT,
    tag        INTEGER,
    modName    VARCHAR(120),
    modText    VARCHAR(254),
    modEdtName VARCHAR(254),
    remarks    VARCHAR(250)
);

-- Contact log.
CREATE TABLE LinkLog (
    code     INTEGER PRIMARY KEY AUTOINCREMENT,
    LDate    TIMESTAMP,
    LType    VARCHAR(64),
    LCusName VARCHAR(120),
    LSJ      VARCHAR(120),
    LDH      VARCHAR(120),
    LQQ      VARCHAR(120),
    LEMail   VARCHAR(120),
    LWW      VARCHAR(120),
    LMSN     VARCHAR(120),
    LConect  VARCHAR(254)
);

-- The operation log: what a program did to the records (deleted, exported, imported, printed),
-- read by the query tool's log window by day. logdate is "yyyy-MM-dd HH:mm:ss".
CREATE TABLE log (
    id      INTEGER PRIMARY KEY AUTOINCREMENT,
    type    VARCHAR(100),
    note    TEXT,
    logdate TIMESTAMP
);
CREATE INDEX log_logdate ON log (logdate);

-- The query tool's dictionary: the values offered for the enterprise size (lb "企业规模") and the
-- economic category (lb "经济类别"), listed by id. The shipped rows are in 30_dictionary.sql.
CREATE TABLE zd (
    id   INTEGER PRIMARY KEY,
    lb   VARCHAR(50) NOT NULL,
    name VARCHAR(100) NOT NULL
);
CREATE INDEX zd_lb ON zd (lb, id);
