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
