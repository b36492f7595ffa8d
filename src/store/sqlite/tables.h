// The SQL the programs run against each table, kept in one place per table so that another SQL
// engine can stand behind the same tables. The shipped files themselves are built from sql/main
// and sql/cominfo; the statements here are the ones that run against them (and against files of
// older versions) at run time. Values are always bound as named parameters.
#pragma once

#include <utility>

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
// Where an engine's current walk began (added on start-up to files made before it existed).
inline constexpr char kAddWalkStart[] = "ALTER TABLE engine ADD walkstart INTEGER DEFAULT 0";
// Progress of the crawl: the copy of table crawlprogress (cominfo.jdb), written after it.
inline constexpr char kReadProgress[] =
    "SELECT zt, resultcount, wcpage, pageindex, pagecount, walkstart FROM engine WHERE id=:id";
inline constexpr char kWriteProgress[] =
    "UPDATE engine SET zt=:zt, resultcount=:resultcount, wcpage=:wcpage, pageindex=:pageindex, "
    "walkstart=:walkstart WHERE id=:id";
inline constexpr char kWriteProgressAndPageCount[] =
    "UPDATE engine SET zt=:zt, resultcount=:resultcount, wcpage=:wcpage, pageindex=:pageindex, "
    "walkstart=:walkstart, pagecount=:pagecount WHERE id=:id";
inline constexpr char kResetProgress[] =
    "UPDATE engine SET zt=0, resultcount=0, wcpage=0, pageindex=0, walkstart=0 WHERE id=:id";
inline constexpr char kResetKeywordProgress[] =
    "UPDATE engine SET zt=0, resultcount=0, wcpage=0, pageindex=0, walkstart=0, pagecount=1 WHERE id=:id";
inline constexpr char kIdsOfRegion[] = "SELECT id FROM engine WHERE dq=:dq";
inline constexpr char kIdsOfIndustry[] = "SELECT id FROM engine WHERE hy=:hy";
inline constexpr char kIdsOfKeywordEngines[] = "SELECT id FROM engine WHERE bz=1";
inline constexpr char kKindOf[] = "SELECT bz FROM engine WHERE id=:id";
// The engine rows of the schedule tab and of the engine picker: every engine, or those whose ids
// %1 lists (whole numbers only, joined by the store).
inline constexpr char kScheduleRows[] =
    "SELECT id, name, resultcount, pagecount FROM engine ORDER BY bz, dq, hy, id";
inline constexpr char kScheduleRowsOf[] =
    "SELECT id, name, resultcount, pagecount FROM engine WHERE id IN (%1) ORDER BY bz, dq, hy, id";
inline constexpr char kSelectByName[] = "SELECT * FROM engine WHERE name=:name ORDER BY id";
// An engine read from an engine file, filed under a category; the id is the database's (the
// largest plus one), and the engine's identity is set to it right after.
inline constexpr char kInsertImported[] =
    "INSERT INTO engine (name, tabletemplate, tableurl, hy, dq, comname, comlxr, comzw, comjyfw, comtel, "
    "comfax, comaddress, compostcode, comemail, comurl, jj, pagecount, commobile, cookie, pagecs, bz, "
    "refererbz, bm, sort, cs1, cs2, cs3, cs4, cs5, cs6, PageNorefererbz, zdy) VALUES (:name, "
    ":tabletemplate, :tableurl, :hy, :dq, :comname, :comlxr, :comzw, :comjyfw, :comtel, :comfax, "
    ":comaddress, "
    ":compostcode, :comemail, :comurl, :jj, :pagecount, :commobile, :cookie, :pagecs, :bz, :refererbz, :bm, "
    "10, :cs1, :cs2, :cs3, :cs4, :cs5, :cs6, :pagenorefererbz, 1)";
inline constexpr char kSetIdentity[] = "UPDATE engine SET engineid=id WHERE id=:id";
// Category tree maintenance: an engine's category, moving it, deleting it.
inline constexpr char kCategoryOf[] = "SELECT hy, dq FROM engine WHERE id=:id";
inline constexpr char kSetCategory[] = "UPDATE engine SET hy=:hy, dq=:dq WHERE id=:id";
inline constexpr char kDeleteById[] = "DELETE FROM engine WHERE id=:id";
// Engine authoring. %1 is the list of the template columns of the company field table
// (store/company.h), %2 the same as named values (":comname, :comlxr, …"), %3 "column=:column"
// pairs of them; nothing a user typed ever reaches these statements but as a bound value.
// A new engine made in the editor: the id is the database's (the largest plus one), plid the
// largest plid plus one.
inline constexpr char kInsertDefinition[] =
    "INSERT INTO engine (name, note, bz, hy, dq, bm, indexurl, tableurl, plurl, tabletemplate, pagecount, "
    "pagecs, wcpage, refererbz, PageNorefererbz, cookie, plid, zt, zdy, updateDate, %1) VALUES (:name, "
    ":note, "
    ":bz, :hy, :dq, :bm, :indexurl, :tableurl, :plurl, :tabletemplate, :pagecount, :pagecs, :wcpage, "
    ":refererbz, :pagenorefererbz, :cookie, (SELECT COALESCE(MAX(plid), 0) + 1 FROM engine), 0, 1, "
    ":updatedate, %2)";
// An edited engine: its category, plid and counters stay; the search state returns to "not searched".
inline constexpr char kUpdateDefinition[] =
    "UPDATE engine SET name=:name, note=:note, bz=:bz, bm=:bm, indexurl=:indexurl, tableurl=:tableurl, "
    "plurl=:plurl, tabletemplate=:tabletemplate, pagecount=:pagecount, pagecs=:pagecs, wcpage=:wcpage, "
    "refererbz=:refererbz, PageNorefererbz=:pagenorefererbz, cookie=:cookie, zt=0, updateDate=:updatedate, "
    "%3 WHERE id=:id";
// Templates set by the template copy (%3 as above, for the columns given).
inline constexpr char kSetTemplates[] = "UPDATE engine SET %3 WHERE id=:id";
// A pasted engine: a copy of the source row under another category. On the keyword page the copy
// takes the page-count rule and page count 0; on the category page the page count and no rule.
inline constexpr char kPasteAsKeywordEngine[] =
    "INSERT INTO engine (name, tableurl, tabletemplate, comname, comlxr, comtel, comfax, comaddress, "
    "compostcode, comemail, comurl, jj, comzw, comjyfw, commobile, indexurl, plid, plurl, plvalue, "
    "refererbz, "
    "PageNorefererbz, hy, dq, bz, pagecs, pagecount, zdy) SELECT name, tableurl, tabletemplate, comname, "
    "comlxr, comtel, comfax, comaddress, compostcode, comemail, comurl, jj, comzw, comjyfw, commobile, "
    "indexurl, plid, plurl, plvalue, refererbz, PageNorefererbz, :hy, :dq, :bz, pagecs, 0, 1 FROM engine "
    "WHERE id=:id";
inline constexpr char kPasteAsCategoryEngine[] =
    "INSERT INTO engine (name, tableurl, tabletemplate, comname, comlxr, comtel, comfax, comaddress, "
    "compostcode, comemail, comurl, jj, comzw, comjyfw, commobile, indexurl, plid, plurl, plvalue, "
    "refererbz, "
    "PageNorefererbz, hy, dq, bz, pagecs, pagecount, zdy) SELECT name, tableurl, tabletemplate, comname, "
    "comlxr, comtel, comfax, comaddress, compostcode, comemail, comurl, jj, comzw, comjyfw, commobile, "
    "indexurl, plid, plurl, plvalue, refererbz, PageNorefererbz, :hy, :dq, :bz, '', pagecount, 1 FROM engine "
    "WHERE id=:id";
// Engines whose name begins with a text: :pattern is the text with "!", "%" and "_" escaped by "!",
// followed by "%".
inline constexpr char kNamedFrom[] =
    "SELECT id, name FROM engine WHERE name LIKE :pattern ESCAPE '!' ORDER BY id";
// The copy of a result count recounted by the duplicate filter.
inline constexpr char kWriteResultCount[] = "UPDATE engine SET resultcount=:resultcount WHERE id=:id";
}  // namespace engine

// --- main.jdb: hyb, dqb (category trees) --------------------------------------------------------
// The category tree reads hyb in descending id order and dqb in sortid order. New rows take the
// next sortid so that they keep their place among their siblings.
namespace hyb {
inline constexpr char kAddSortId[] = "ALTER TABLE hyb ADD sortid INTEGER";
inline constexpr char kSelectTree[] = "SELECT id, name, parentid FROM hyb ORDER BY id DESC";
inline constexpr char kNameById[] = "SELECT name FROM hyb WHERE id=:id";
// The id is the database's (the largest plus one); the row goes after its siblings.
inline constexpr char kInsert[] =
    "INSERT INTO hyb (name, parentid, sortid) VALUES (:name, :parentid, "
    "(SELECT COALESCE(MAX(sortid), 0) + 1 FROM hyb))";
inline constexpr char kUpdate[] = "UPDATE hyb SET name=:name, parentid=:parentid WHERE id=:id";
inline constexpr char kDelete[] = "DELETE FROM hyb WHERE id=:id";
}  // namespace hyb
namespace dqb {
inline constexpr char kAddSortId[] = "ALTER TABLE dqb ADD sortid INTEGER";
inline constexpr char kSelectTree[] = "SELECT id, name, parentid FROM dqb ORDER BY sortid";
inline constexpr char kNameById[] = "SELECT name FROM dqb WHERE id=:id";
// The id is the database's (the largest plus one); the row goes after its siblings.
inline constexpr char kInsert[] =
    "INSERT INTO dqb (name, parentid, sortid) VALUES (:name, :parentid, "
    "(SELECT COALESCE(MAX(sortid), 0) + 1 FROM dqb))";
inline constexpr char kUpdate[] = "UPDATE dqb SET name=:name, parentid=:parentid WHERE id=:id";
inline constexpr char kDelete[] = "DELETE FROM dqb WHERE id=:id";
}  // namespace dqb

// --- main.jdb: dqlist (region names of the keyword search) --------------------------------------
namespace dqlist {
inline constexpr char kSelectNames[] = "SELECT name FROM dqlist ORDER BY sortid";
}

// --- main.jdb: dqdyb (per-engine region codes) ------------------------------------------------
namespace dqdyb {
inline constexpr char kRegionCode[] =
    "SELECT dycode FROM dqdyb WHERE engineid=:engineid AND dqname=:dqname LIMIT 1";
}

// --- main.jdb: fieldcaption -------------------------------------------------------------------
namespace fieldcaption {
inline constexpr char kSelectAll[] =
    "SELECT id, tablename, fieldname, fieldcaption, comname, keyword FROM fieldcaption ORDER BY id";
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
// The query tool's columns (files made before them get them at start-up, as the shipped schema
// has them), each probed and added alone: (column, statement).
inline constexpr std::pair<const char*, const char*> kAddToolColumns[] = {
    {"hyfl", "ALTER TABLE cominfo ADD hyfl INTEGER DEFAULT 0"},
    {"hyfl2", "ALTER TABLE cominfo ADD hyfl2 VARCHAR(100)"},
    {"note", "ALTER TABLE cominfo ADD note TEXT"},
    {"dq", "ALTER TABLE cominfo ADD dq INTEGER DEFAULT 0"},
    {"qygm", "ALTER TABLE cominfo ADD qygm INTEGER DEFAULT 0"},
    {"jjlb", "ALTER TABLE cominfo ADD jjlb INTEGER DEFAULT 0"}};
// One stored company: the columns of the field table (store/company.h), then these.
inline constexpr char kInsert[] = "INSERT INTO cominfo (%1, engineid, loaddate) VALUES (%2)";
inline constexpr char kCountAll[] = "SELECT COUNT(*) FROM cominfo";
inline constexpr char kDeleteOfEngine[] = "DELETE FROM cominfo WHERE engineid=:engineid";
// The sources of an engine's companies stored during its current walk.
inline constexpr char kSourcesOfWalk[] =
    "SELECT notefrom FROM cominfo WHERE engineid=:engineid AND id>:after";
}  // namespace cominfo

// --- cominfo.jdb: crawlprogress (engine progress saved with the companies it counts) ----------
// Files made before the table existed get it at start-up, as the shipped schema has it.
namespace crawlprogress {
inline constexpr char kCreate[] =
    "CREATE TABLE IF NOT EXISTS crawlprogress (engineid INTEGER PRIMARY KEY, zt INTEGER NOT NULL, "
    "resultcount INTEGER NOT NULL, wcpage INTEGER NOT NULL, pageindex INTEGER NOT NULL, pagecount INTEGER, "
    "walkstart INTEGER NOT NULL)";
// ?7 the page count, NULL when the search did not read it (the stored one then stays).
inline constexpr char kUpsert[] =
    "INSERT INTO crawlprogress (engineid, zt, resultcount, wcpage, pageindex, walkstart, pagecount) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT(engineid) DO UPDATE SET zt=excluded.zt, "
    "resultcount=excluded.resultcount, wcpage=excluded.wcpage, pageindex=excluded.pageindex, "
    "walkstart=excluded.walkstart, pagecount=COALESCE(excluded.pagecount, crawlprogress.pagecount)";
inline constexpr char kSelectAll[] =
    "SELECT engineid, zt, resultcount, wcpage, pageindex, pagecount, walkstart FROM crawlprogress";
inline constexpr char kDelete[] = "DELETE FROM crawlprogress WHERE engineid=:engineid";
// An edited engine starts again from its start page (its counts stay).
inline constexpr char kRestartAt[] = "UPDATE crawlprogress SET zt=0, wcpage=:wcpage WHERE engineid=:engineid";
// The result counts recounted by the duplicate filter (temporary table dup_counts); engines without
// saved progress keep theirs in the engine table alone.
inline constexpr char kWriteRecounted[] =
    "UPDATE crawlprogress SET resultcount = (SELECT n FROM dup_counts WHERE dup_counts.engineid = "
    "crawlprogress.engineid) WHERE engineid IN (SELECT engineid FROM dup_counts)";
}  // namespace crawlprogress

// --- cominfo.jdb: namechanges (renames counted for the in-memory name index) -----------------
// Files made before the table existed get it at start-up, as the shipped schema has it.
namespace namechanges {
inline constexpr const char* kCreate[] = {
    "CREATE TABLE IF NOT EXISTS namechanges (n INTEGER NOT NULL)",
    "INSERT INTO namechanges (n) SELECT 0 WHERE NOT EXISTS (SELECT 1 FROM namechanges)",
    "CREATE TRIGGER IF NOT EXISTS cominfo_name_changed AFTER UPDATE OF name ON cominfo "
    "WHEN old.name IS NOT new.name BEGIN UPDATE namechanges SET n = n + 1; END"};
// 2 when the table and its trigger are both there.
inline constexpr char kInstalled[] =
    "SELECT COUNT(*) FROM sqlite_master WHERE name IN ('namechanges', 'cominfo_name_changed')";
// The rename count; with the number of records (cominfo::kCountAll) and the ids read since, it
// tells whether names were added, deleted or changed since the index last read them.
inline constexpr char kRead[] = "SELECT n FROM namechanges";
inline constexpr char kNamesAfter[] = "SELECT id, name FROM cominfo WHERE id>?1 ORDER BY id";
}  // namespace namechanges

// --- cominfo.jdb: cominfo as the record views read it -----------------------------------------
// A view pages through one record set in id order. Pages are found by seeking from the ids of
// pages already shown (keyset paging), so a page deep in a large table costs no more than the
// first. Every statement takes a row filter (%1 or %2) joined from the fragments below with AND.
namespace records {
// %1 the columns (those of the field table, then engineid, loaddate, id), %2 the row filter, %3 ASC
// or DESC.
inline constexpr char kSelectPage[] = "SELECT %1 FROM cominfo WHERE %2 ORDER BY id %3 LIMIT :pagesize";
inline constexpr char kOtherColumns[] = "engineid, loaddate, id";
// The id of the row :skip rows past the start of the filtered set; %2 ASC or DESC.
inline constexpr char kIdAt[] = "SELECT id FROM cominfo WHERE %1 ORDER BY id %2 LIMIT 1 OFFSET :skip";
inline constexpr char kCount[] = "SELECT COUNT(*) FROM cominfo WHERE %1";
inline constexpr char kMaxId[] = "SELECT COALESCE(MAX(id), 0) FROM cominfo";
// Row filters.
inline constexpr char kAll[] = "1=1";
inline constexpr char kOfEngine[] = "engineid=:engineid";
inline constexpr char kOfFolder[] = "favid=:favid";
// The engines as a JSON array of whole numbers.
inline constexpr char kOfEngines[] = "engineid IN (SELECT value FROM json_each(:engineids))";
inline constexpr char kLoadedBetween[] = "loaddate>=:loadfrom AND loaddate<=:loadto";
// The column (%1, from the field table, never text a user typed) contains the pattern bound to %2
// (escaped with "!").
inline constexpr char kContains[] = "%1 LIKE %2 ESCAPE '!'";
// The record is one of a list of ids bound as a JSON array (the ids found in the name index).
inline constexpr char kListed[] = "id IN (SELECT value FROM json_each(:listed))";
// Stored on one day: from its 0:00 up to (not including) the next day's 0:00.
inline constexpr char kLoadedOn[] = "loaddate>=:dayfrom AND loaddate<:dayto";
// Never exported.
inline constexpr char kNotExported[] = "(LastExport IS NULL OR LastExport='')";
// Keyset bounds: rows up to the newest of the view, after or before a page already shown.
inline constexpr char kUpTo[] = "id<=:upto";
inline constexpr char kAfter[] = "id>:after";
inline constexpr char kBefore[] = "id<:before";
inline constexpr char kFrom[] = "id>=:fromid";
inline constexpr char kThrough[] = "id<=:through";
}  // namespace records

// --- cominfo.jdb: cominfo edited one record at a time -----------------------------------------
// Each edit reads the rows it changes inside its write transaction and compares them with the
// values the editor read before writing anything.
namespace recordedit {
// %1 the columns as records::kSelectPage reads them; the ids as a JSON array.
inline constexpr char kSelectListed[] =
    "SELECT %1 FROM cominfo WHERE id IN (SELECT value FROM json_each(:ids))";
// %1 "column=:column" pairs of the changed fields.
inline constexpr char kUpdate[] = "UPDATE cominfo SET %1 WHERE id=:id";
inline constexpr char kDeleteListed[] = "DELETE FROM cominfo WHERE id IN (SELECT value FROM json_each(:ids))";
}  // namespace recordedit

// --- cominfo.jdb: cominfo as an import writes it ----------------------------------------------
// Names are bound as a JSON array of texts; an import deletes only records stored before it began
// (id up to ?1), never those it inserted.
namespace recordimport {
inline constexpr char kDeleteNamed[] =
    "DELETE FROM cominfo WHERE id<=?1 AND name IN (SELECT value FROM json_each(?2))";
inline constexpr char kStoredNames[] =
    "SELECT DISTINCT name FROM cominfo WHERE name IN (SELECT value FROM json_each(:names))";
}  // namespace recordimport

// --- cominfo.jdb: log (the operation log) ------------------------------------------------------
// Files made before the table existed get it at start-up, as the shipped schema has it. logdate
// is "yyyy-MM-dd HH:mm:ss", so that text order is time order.
namespace oplog {
inline constexpr const char* kCreate[] = {
    "CREATE TABLE IF NOT EXISTS log (id INTEGER PRIMARY KEY AUTOINCREMENT, type VARCHAR(100), note TEXT, "
    "logdate TIMESTAMP)",
    "CREATE INDEX IF NOT EXISTS log_logdate ON log (logdate)"};
inline constexpr char kInsert[] = "INSERT INTO log (type, note, logdate) VALUES (:type, :note, :logdate)";
// From the first day's midnight up to (not including) the midnight after the last day.
inline constexpr char kBetween[] =
    "SELECT type, note, logdate FROM log WHERE logdate>=:from AND logdate<:before ORDER BY logdate, id";
// The same, the type containing a pattern (escaped with "!").
inline constexpr char kBetweenOfType[] =
    "SELECT type, note, logdate FROM log WHERE logdate>=:from AND logdate<:before AND type LIKE :type "
    "ESCAPE '!' ORDER BY logdate, id";
inline constexpr char kDateFormat[] = "yyyy-MM-dd HH:mm:ss";
}  // namespace oplog

// --- cominfo.jdb: cominfo as the duplicate filter reads it -----------------------------------
// Set-based, on temporary tables of the connection (dropped before and after a run): the groups
// of a value repeated within the scope, indexed by value; the ids of the records to delete (with
// their engines), found in one pass over cominfo; the deletion by id; the engines' new counts.
// %1 is a column of the field table (never text a user typed), %2 the scope's row filter.
namespace duplicates {
inline constexpr const char* kDropTemporary[] = {"DROP TABLE IF EXISTS temp.dup_groups",
                                                 "DROP TABLE IF EXISTS temp.dup_ids",
                                                 "DROP TABLE IF EXISTS temp.dup_counts"};
// Null, empty and blank values are no value: never grouped, so never deleted.
inline constexpr char kFindGroups[] =
    "CREATE TEMP TABLE dup_groups AS SELECT %1 AS v, MIN(id) AS minid, COUNT(*) AS n FROM cominfo "
    "WHERE (%2) AND TRIM(%1) <> '' GROUP BY %1 HAVING COUNT(*) > 1";
inline constexpr char kIndexGroups[] = "CREATE UNIQUE INDEX temp.dup_groups_v ON dup_groups (v)";
inline constexpr char kGroupsFound[] = "SELECT COUNT(*), COALESCE(SUM(n - 1), 0) FROM dup_groups";
// Every record after the first of a group's value, in the scope or not.
inline constexpr char kFindDuplicates[] =
    "CREATE TEMP TABLE dup_ids AS SELECT id, engineid FROM cominfo "
    "WHERE id > (SELECT minid FROM dup_groups WHERE v = cominfo.%1)";
inline constexpr char kDelete[] = "DELETE FROM cominfo WHERE id IN (SELECT id FROM dup_ids)";
// The engines of the scope and those that lost records, with the records each holds now.
inline constexpr char kRecount[] =
    "CREATE TEMP TABLE dup_counts AS SELECT e.engineid AS engineid, "
    "(SELECT COUNT(*) FROM cominfo c WHERE c.engineid = e.engineid) AS n "
    "FROM (SELECT DISTINCT engineid FROM cominfo WHERE %1 UNION SELECT engineid FROM dup_ids) e "
    "WHERE e.engineid IS NOT NULL";
inline constexpr char kCounts[] = "SELECT engineid, n FROM dup_counts ORDER BY engineid";
}  // namespace duplicates

// --- cominfo.jdb: cominfo as the formatting rewrites it ---------------------------------------
// One UPDATE for every field rewritten; a record is written only when a value changes. The
// functions are registered on the connection for the run: kRewriteFunction(n, value) gives the
// new value of rewrite n, kReadFunction(id) counts the records read and is always true.
namespace rewrite {
inline constexpr char kRewriteFunction[] = "torvane_rewrite";
inline constexpr char kReadFunction[] = "torvane_read";
// %1 the assignments, %2 the row filter, %3 each rewritten column and its new value, in the order
// of the rewrites (", column, value" each). torvane_read counts the values and is true when one
// of them changes.
inline constexpr char kUpdate[] = "UPDATE cominfo SET %1 WHERE (%2) AND torvane_read(id%3)";
// %1 a column of the field table; %2 the rewrite's number.
inline constexpr char kLowerCase[] = "lower(%1)";
inline constexpr char kFunction[] = "torvane_rewrite(%2, %1)";
// %1 the column, %2 its new value.
inline constexpr char kAssign[] = "%1 = %2";
inline constexpr char kReadPair[] = ", %1, %2";
}  // namespace rewrite

// --- cominfo.jdb: fav (favourites folders) and cominfo.favid ---------------------------------
namespace fav {
inline constexpr char kSelectAll[] = "SELECT id, name, parentid, imageindex FROM fav ORDER BY id";
// The id is the database's: the largest plus one (also in files whose fav.id is a plain column).
inline constexpr char kInsert[] =
    "INSERT INTO fav (id, name, parentid, imageindex) VALUES ((SELECT COALESCE(MAX(id), 0) + 1 FROM fav), "
    ":name, :parentid, :imageindex) RETURNING id";
inline constexpr char kRename[] = "UPDATE fav SET name=:name WHERE id=:id";
inline constexpr char kMove[] = "UPDATE fav SET parentid=:parentid WHERE id=:id";
inline constexpr char kDelete[] = "DELETE FROM fav WHERE id=:id";
inline constexpr char kChildren[] = "SELECT COUNT(*) FROM fav WHERE parentid=:parentid AND id<>:self";
inline constexpr char kExists[] = "SELECT COUNT(*) FROM fav WHERE id=:id";
// Records of a folder; the ids as a JSON array of whole numbers.
inline constexpr char kDeleteRecords[] = "DELETE FROM cominfo WHERE favid=:favid";
inline constexpr char kFileRecords[] =
    "UPDATE cominfo SET favid=:favid WHERE id IN (SELECT value FROM json_each(:ids))";
}  // namespace fav
// --- cominfo.jdb: cominfo as the exports read it ------------------------------------------------
// An export reads its records in batches in id order, each batch seeking past the last id of the
// one before, up to the newest id when the export began. The table is read by id (NOT INDEXED):
// with an index on the filtered column every batch would sort all the rows left, while the id
// order reads the table once whatever the filter. Between batches no read transaction stays open,
// so the write-ahead log can be folded back while a long export runs.
namespace recordexport {
// When a record was last exported: the exports' own column, never one of the columns exported.
inline constexpr char kLastExportColumn[] = "LastExport";
// Files made before the column existed get it at start-up, as the shipped schema has it.
inline constexpr char kAddLastExport[] = "ALTER TABLE cominfo ADD LastExport TIMESTAMP";
// The columns of cominfo in table order: name, declared type, part of the primary key.
inline constexpr char kColumns[] = "SELECT name, type, pk FROM pragma_table_info('cominfo') ORDER BY cid";
inline constexpr char kNewestId[] = "SELECT COALESCE(MAX(id), 0) FROM cominfo";
// %1 the exported columns (checked against kColumns and quoted), followed by id; %2 the row filter.
inline constexpr char kSelectBatch[] =
    "SELECT %1, id FROM cominfo NOT INDEXED WHERE id>:after AND id<=:ceiling AND (%2) ORDER BY id LIMIT "
    ":batch";
// The ids of the records an export gave, kept on its connection until they are marked.
inline constexpr char kCreateExported[] = "CREATE TEMP TABLE IF NOT EXISTS exported (id INTEGER PRIMARY KEY)";
inline constexpr char kAddExported[] = "INSERT OR IGNORE INTO temp.exported (id) VALUES (?1)";
inline constexpr char kClearExported[] = "DELETE FROM temp.exported";
// %1 the row filter.
inline constexpr char kListExported[] =
    "INSERT OR IGNORE INTO temp.exported (id) SELECT id FROM cominfo WHERE %1";
inline constexpr char kMarkExported[] =
    "UPDATE cominfo SET LastExport=:when WHERE id IN (SELECT id FROM temp.exported)";
// The database export: a new file attached as "target" holding one table.
inline constexpr char kAttachTarget[] = "ATTACH DATABASE :file AS target";
inline constexpr char kDetachTarget[] = "DETACH DATABASE target";
inline constexpr char kTargetJournalOff[] = "PRAGMA target.journal_mode=OFF";
inline constexpr char kTargetSynchronousOff[] = "PRAGMA target.synchronous=OFF";
// %1 the column definitions.
inline constexpr char kCreateTargetTable[] = "CREATE TABLE target.\"公司信息\" (%1)";
// %1 the columns filled (the exported ones except id), %2 what fills them; the function counts the
// rows and stops the statement when the export is cancelled.
inline constexpr char kCopyIntoTarget[] =
    "INSERT INTO target.\"公司信息\" (%1) SELECT %2 FROM cominfo WHERE id IN (SELECT id FROM temp.exported) "
    "AND torvane_export_row() ORDER BY id";
inline constexpr char kExportRowFunction[] = "torvane_export_row";
}  // namespace recordexport

// --- main.jdb with cominfo.jdb attached as "ci": an engine row from the update server ---------
// The merge runs on a connection of its own to main.jdb with cominfo.jdb attached, so that the
// engine row and everything that refers to its id change in one transaction.
namespace enginemerge {
inline constexpr char kAttachCompanies[] = "ATTACH DATABASE :file AS ci";
inline constexpr char kEngineColumns[] = "SELECT name FROM pragma_table_info('engine', 'main')";
// The engine the row updates: the first of the same identity and name.
inline constexpr char kFindEngine[] =
    "SELECT id FROM main.engine WHERE engineid=:engineid AND name=:name ORDER BY id LIMIT 1";
inline constexpr char kNextId[] = "SELECT COALESCE(MAX(id), 0) + 1 FROM main.engine";
// %1 "column"=? pairs (the columns the table has, checked by name), bound in order, then the new
// and the old id.
inline constexpr char kUpdateEngine[] = "UPDATE main.engine SET %1, id=? WHERE id=?";
// %1 the quoted columns, %2 as many "?" (the new id bound last).
inline constexpr char kInsertEngine[] = "INSERT INTO main.engine (%1, id) VALUES (%2, ?)";
// What refers to an engine's id follows it to its new one (?1 the new id, ?2 the old one).
inline constexpr char kMoveRegionCodes[] = "UPDATE main.dqdyb SET engineid=?1 WHERE engineid=?2";
inline constexpr char kMoveCompanies[] = "UPDATE ci.cominfo SET engineid=?1 WHERE engineid=?2";
inline constexpr char kMoveProgress[] = "UPDATE ci.crawlprogress SET engineid=?1 WHERE engineid=?2";
// Progress a deleted engine left under the id the merged engine takes.
inline constexpr char kDropProgress[] = "DELETE FROM ci.crawlprogress WHERE engineid=?1";
inline constexpr char kReadScheduled[] = "SELECT ZFCS FROM ci.XTCS WHERE CSMC='TeskEngineId'";
inline constexpr char kWriteScheduled[] = "UPDATE ci.XTCS SET ZFCS=?1 WHERE CSMC='TeskEngineId'";
}  // namespace enginemerge

// --- cominfo.jdb: XTCS (settings) -------------------------------------------------------------
namespace xtcs {
inline constexpr char kRead[] = "SELECT ZFCS FROM XTCS WHERE CSMC=:name";
inline constexpr char kUpdate[] = "UPDATE XTCS SET ZFCS=:value WHERE CSMC=:name";
inline constexpr char kInsert[] = "INSERT INTO XTCS (CSMC, ZFCS) VALUES (:name, :value)";
}  // namespace xtcs

// --- cominfo.jdb: mailmb (the default mail template) ------------------------------------------
// The table holds one row; should an older file hold several, the first (in rowid order) is the
// template, read and changed alike.
namespace mailmb {
inline constexpr char kRead[] = "SELECT title, body FROM mailmb ORDER BY rowid LIMIT 1";
inline constexpr char kInsert[] = "INSERT INTO mailmb (title, body) VALUES (:title, :body)";
inline constexpr char kUpdate[] =
    "UPDATE mailmb SET title=:title, body=:body WHERE rowid=(SELECT MIN(rowid) FROM mailmb)";
}  // namespace mailmb

// --- cominfo.jdb: zd (the query tool's dictionary) ----------------------------------------------
// A file made before the table existed gets it with the shipped rows (sql/cominfo/30_dictionary.sql
// ships the same) at start-up.
namespace zd {
inline constexpr const char* kCreate[] = {
    "CREATE TABLE IF NOT EXISTS zd (id INTEGER PRIMARY KEY, lb VARCHAR(50) NOT NULL, name VARCHAR(100) NOT "
    "NULL)",
    "CREATE INDEX IF NOT EXISTS zd_lb ON zd (lb, id)"};
struct Row {
    int id;
    const char* lb;
    const char* name;
};
inline constexpr Row kShipped[] = {
    {1, "经济类别", "国有企业"},      {2, "经济类别", "集体企业"},     {3, "经济类别", "股份合作企业"},
    {4, "经济类别", "联营企业"},      {5, "经济类别", "有限责任公司"}, {6, "经济类别", "股份有限公司"},
    {7, "经济类别", "私营企业"},      {8, "经济类别", "个体经营"},     {9, "经济类别", "港澳台商投资企业"},
    {10, "经济类别", "外商投资企业"}, {11, "经济类别", "其他"},        {21, "企业规模", "大型企业"},
    {22, "企业规模", "中型企业"},     {23, "企业规模", "小型企业"},    {24, "企业规模", "微型企业"}};
inline constexpr char kInsert[] = "INSERT OR IGNORE INTO zd (id, lb, name) VALUES (:id, :lb, :name)";
inline constexpr char kSelectOfKind[] = "SELECT id, name FROM zd WHERE lb=:lb ORDER BY id";
}  // namespace zd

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
