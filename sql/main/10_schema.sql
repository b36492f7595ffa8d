-- main.jdb at the current schema: engines, the two category trees, the region lists and the
-- field captions. The column set is the one the start-up upgrade produces on older files; the
-- statements that the programs run against these tables live in src/store/tables.cpp.
-- Types are kept portable (INTEGER, SMALLINT for yes/no, VARCHAR, TEXT, TIMESTAMP as
-- "yyyy-MM-dd HH:mm:ss" text in SQLite).

CREATE TABLE engine (
    id              INTEGER PRIMARY KEY,
    name            VARCHAR(100),
    hy              INTEGER DEFAULT 0,
    dq              INTEGER DEFAULT 0,
    bz              INTEGER DEFAULT 0,
    sort            INTEGER DEFAULT 0,
    bm              INTEGER DEFAULT 0,
    pagecount       INTEGER DEFAULT 1,
    pageindex       INTEGER DEFAULT 0,
    wcpage          INTEGER DEFAULT 0,
    zt              INTEGER DEFAULT 0,
    resultcount     INTEGER DEFAULT 0,
    wxresult        INTEGER DEFAULT 0,
    plid            INTEGER DEFAULT 0,
    tableurl        TEXT,
    tabletemplate   TEXT,
    indexurl        TEXT,
    pagecs          TEXT,
    cookie          TEXT,
    plurl           TEXT,
    plvalue         TEXT,
    note            TEXT,
    comname         TEXT,
    comlxr          TEXT,
    comzw           TEXT,
    comjyfw         TEXT,
    comtel          TEXT,
    comfax          TEXT,
    comaddress      TEXT,
    compostcode     TEXT,
    comemail        TEXT,
    comurl          TEXT,
    commobile       TEXT,
    jj              TEXT,
    refererbz       SMALLINT DEFAULT 0,
    zdy             SMALLINT DEFAULT 0,
    updateDate      TIMESTAMP,
    engineid        VARCHAR(50),
    PageNorefererbz SMALLINT DEFAULT 0,
    walkstart       INTEGER DEFAULT 0,
    cs1             TEXT,
    cs2             TEXT,
    cs3             TEXT,
    cs4             TEXT,
    cs5             TEXT,
    cs6             TEXT,
    cs7             TEXT,
    cs8             TEXT
);
-- Engine lists load by category (hy or dq) and kind (bz), sorted by "sort,name".
CREATE INDEX engine_hy ON engine (hy);
CREATE INDEX engine_dq ON engine (dq);
CREATE INDEX engine_bz ON engine (bz);

-- Industry tree; parentid 0 is the industry root.
CREATE TABLE hyb (
    id       INTEGER PRIMARY KEY,
    name     VARCHAR(50),
    parentid INTEGER DEFAULT 0,
    sortid   INTEGER
);

-- Region tree; parentid 0 is the region root.
CREATE TABLE dqb (
    id       INTEGER PRIMARY KEY,
    name     VARCHAR(50),
    parentid INTEGER DEFAULT 0,
    sortid   INTEGER
);

-- Region names offered with the keyword search.
CREATE TABLE dqlist (
    name   VARCHAR(50),
    sortid INTEGER
);

-- Per-engine code of a region, looked up by engine and region name.
CREATE TABLE dqdyb (
    engineid INTEGER,
    dqname   VARCHAR(50),
    dycode   VARCHAR(100)
);
CREATE INDEX dqdyb_engine_name ON dqdyb (engineid, dqname);

-- One row per company field (tablename "cominfo"), plus the keyword rows "comkey" and "urlkey".
CREATE TABLE fieldcaption (
    id           INTEGER PRIMARY KEY,
    tablename    VARCHAR(50),
    fieldname    VARCHAR(50),
    fieldcaption VARCHAR(50),
    comname      VARCHAR(50),
    keyword      TEXT
);
