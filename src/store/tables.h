// The SQL the programs run against each table, kept in one place per table so that another SQL
// engine can stand behind the same tables. The shipped files themselves are built from sql/main
// and sql/cominfo; the statements here are the ones that run against them (and against files of
// older versions) at run time. Values are always bound as named parameters.
#pragma once

namespace torvane::tables {

// --- main.jdb: engine -------------------------------------------------------------------------
namespace engine {
// Version 3.5: update date and the identity shared with the update server.
inline constexpr char kAddUpdateDate[] = "ALTER TABLE engine ADD updateDate TIMESTAMP";
inline constexpr char kAddEngineId[] = "ALTER TABLE engine ADD engineid VARCHAR(50)";
inline constexpr char kFillUpdateDate[] = "UPDATE engine SET updateDate='2008-06-13 00:00:00', engineid=id";
// Version 3.7.
inline constexpr char kAddPageNoreferer[] = "ALTER TABLE engine ADD PageNorefererbz SMALLINT DEFAULT 0";
// Extra field templates: cs1 … cs6, then cs7 and cs8 (one column per statement: SQLite adds one
// column at a time).
inline constexpr const char* kAddCs1To6[] = {
    "ALTER TABLE engine ADD cs1 TEXT", "ALTER TABLE engine ADD cs2 TEXT", "ALTER TABLE engine ADD cs3 TEXT",
    "ALTER TABLE engine ADD cs4 TEXT", "ALTER TABLE engine ADD cs5 TEXT", "ALTER TABLE engine ADD cs6 TEXT"};
inline constexpr const char* kAddCs7To8[] = {"ALTER TABLE engine ADD cs7 TEXT",
                                             "ALTER TABLE engine ADD cs8 TEXT"};
// Engines of a list; %1 is the row filter the crawl builds from bound values and whole numbers.
inline constexpr char kSelectList[] = "SELECT * FROM engine WHERE %1 ORDER BY sort, name";
inline constexpr char kSelectById[] = "SELECT * FROM engine WHERE id=:id";
// Progress of the crawl.
inline constexpr char kReadProgress[] =
    "SELECT zt, resultcount, wcpage, pageindex, pagecount FROM engine WHERE id=:id";
inline constexpr char kWriteProgress[] =
    "UPDATE engine SET zt=:zt, resultcount=:resultcount, wcpage=:wcpage, pageindex=:pageindex WHERE id=:id";
inline constexpr char kWriteProgressAndPageCount[] =
    "UPDATE engine SET zt=:zt, resultcount=:resultcount, wcpage=:wcpage, pageindex=:pageindex, "
    "pagecount=:pagecount WHERE id=:id";
inline constexpr char kIdsOfRegion[] = "SELECT id FROM engine WHERE dq=:dq";
inline constexpr char kIdsOfIndustry[] = "SELECT id FROM engine WHERE hy=:hy";
inline constexpr char kIdsOfKeywordEngines[] = "SELECT id FROM engine WHERE bz=1";
inline constexpr char kKindOf[] = "SELECT bz FROM engine WHERE id=:id";
inline constexpr char kSelectByName[] = "SELECT * FROM engine WHERE name=:name ORDER BY id";
// An engine read from an engine file, filed under a category.
inline constexpr char kInsertImported[] =
    "INSERT INTO engine (id, name, tabletemplate, tableurl, hy, dq, comname, comlxr, comzw, comjyfw, comtel, "
    "comfax, comaddress, compostcode, comemail, comurl, jj, pagecount, commobile, cookie, pagecs, bz, "
    "refererbz, bm, sort, cs1, cs2, cs3, cs4, cs5, cs6, PageNorefererbz, zdy, engineid) VALUES (:id, :name, "
    ":tabletemplate, :tableurl, :hy, :dq, :comname, :comlxr, :comzw, :comjyfw, :comtel, :comfax, :comaddress, "
    ":compostcode, :comemail, :comurl, :jj, :pagecount, :commobile, :cookie, :pagecs, :bz, :refererbz, :bm, "
    "10, :cs1, :cs2, :cs3, :cs4, :cs5, :cs6, :pagenorefererbz, 1, :engineid)";
}  // namespace engine

// --- main.jdb: hyb, dqb (category trees) --------------------------------------------------------
namespace hyb {
inline constexpr char kAddSortId[] = "ALTER TABLE hyb ADD sortid INTEGER";
}
namespace dqb {
inline constexpr char kAddSortId[] = "ALTER TABLE dqb ADD sortid INTEGER";
}

// --- main.jdb: dqdyb (per-engine region codes) ------------------------------------------------
namespace dqdyb {
inline constexpr char kRegionCode[] =
    "SELECT dycode FROM dqdyb WHERE engineid=:engineid AND dqname=:dqname LIMIT 1";
}

// --- main.jdb: fieldcaption -------------------------------------------------------------------
namespace fieldcaption {
inline constexpr char kHasCaption[] =
    "SELECT id FROM fieldcaption WHERE tablename='cominfo' AND fieldcaption=:caption";
inline constexpr char kInsertExtra[] =
    "INSERT INTO fieldcaption (id, tablename, fieldname, fieldcaption, comname) "
    "VALUES (:id, 'cominfo', :fieldname, :caption, :fieldname2)";
}  // namespace fieldcaption

// --- cominfo.jdb: cominfo (company records) ---------------------------------------------------
namespace cominfo {
inline constexpr const char* kAddCs1To6[] = {
    "ALTER TABLE cominfo ADD cs1 TEXT", "ALTER TABLE cominfo ADD cs2 TEXT",
    "ALTER TABLE cominfo ADD cs3 TEXT", "ALTER TABLE cominfo ADD cs4 TEXT",
    "ALTER TABLE cominfo ADD cs5 TEXT", "ALTER TABLE cominfo ADD cs6 TEXT"};
inline constexpr const char* kAddCs7To8[] = {"ALTER TABLE cominfo ADD cs7 TEXT",
                                             "ALTER TABLE cominfo ADD cs8 TEXT"};
// One stored company, as the crawl saves it.
inline constexpr char kInsert[] =
    "INSERT INTO cominfo (name, tel, fax, address, postcode, lxr, zw, mobile, jyfw, email, url, jj, "
    "notefrom, engineid, loaddate, cs1, cs2, cs3, cs4, cs5, cs6, cs7, cs8) VALUES (:name, :tel, :fax, "
    ":address, :postcode, :lxr, :zw, :mobile, :jyfw, :email, :url, :jj, :notefrom, :engineid, :loaddate, "
    ":cs1, :cs2, :cs3, :cs4, :cs5, :cs6, :cs7, :cs8)";
// A company page this engine has stored already.
inline constexpr char kHasSource[] =
    "SELECT 1 FROM cominfo WHERE engineid=:engineid AND notefrom=:notefrom LIMIT 1";
inline constexpr char kCountAll[] = "SELECT COUNT(*) FROM cominfo";
inline constexpr char kCountOfEngine[] = "SELECT COUNT(*) FROM cominfo WHERE engineid=:engineid";
inline constexpr char kDeleteOfEngine[] = "DELETE FROM cominfo WHERE engineid=:engineid";
inline constexpr char kCountByEngine[] =
    "SELECT engineid, COUNT(*) FROM cominfo GROUP BY engineid ORDER BY engineid";
}  // namespace cominfo

// --- cominfo.jdb: XTCS (settings) -------------------------------------------------------------
namespace xtcs {
inline constexpr char kRead[] = "SELECT ZFCS FROM XTCS WHERE CSMC=:name";
inline constexpr char kUpdate[] = "UPDATE XTCS SET ZFCS=:value WHERE CSMC=:name";
inline constexpr char kInsert[] = "INSERT INTO XTCS (CSMC, ZFCS) VALUES (:name, :value)";
}  // namespace xtcs

// --- cominfo.jdb: MsgMod, LinkLog (created by the 3.6 step) -----------------------------------
namespace msgmod {
inline constexpr char kCreate[] =
    "CREATE TABLE MsgMod (modCode INTEGER PRIMARY KEY AUTOINCREMENT, tag INTEGER, modName VARCHAR(120), "
    "modText VARCHAR(254), modEdtName VARCHAR(254), remarks VARCHAR(250))";
}
namespace linklog {
inline constexpr char kCreate[] =
    "CREATE TABLE LinkLog (code INTEGER PRIMARY KEY AUTOINCREMENT, LDate TIMESTAMP, LType VARCHAR(64), "
    "LCusName VARCHAR(120), LSJ VARCHAR(120), LDH VARCHAR(120), LQQ VARCHAR(120), LEMail VARCHAR(120), "
    "LWW VARCHAR(120), LMSN VARCHAR(120), LConect VARCHAR(254))";
}

}  // namespace torvane::tables
