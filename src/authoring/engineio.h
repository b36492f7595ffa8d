// Engines in and out of engine files: import into a category, export of one engine (with its
// record file) and of a category's list.
#pragma once

#include <vector>

#include <QString>
#include <QVariantMap>

#include "crawl/engine.h"
#include "store/store.h"

namespace torvane {

struct EngineImportResult {
    bool fileRead = false;    // false: the file could not be read ("引擎导入失败!")
    std::vector<int> newIds;  // engines stored, in file order
    int skippedLines = 0;     // lines the database refused
    Status lastError;  // why the database refused the last of them
};

// Files the engines of an engine file under industry hy or region dq (the other 0) as engines of
// kind bz (0 category engine, 1 keyword engine). Each gets a new id; its name template is stored
// enciphered. Nothing happens when both hy and dq are 0.
EngineImportResult ImportEngineFile(EngineStore& store, const QString& path, int hy, int dq, int bz);

// Writes the engine file of one engine (as its list row holds it) and, beside it, its record file
// "<id>.xml" holding every engine row of that name with all columns. An error in the record file is
// ignored. False when the engine file cannot be written.
bool ExportEngine(EngineStore& store, const QString& path, const TEngine& engine);

// Writes the engine file of a list, in list order.
bool ExportEngineList(const QString& path, const std::vector<TEngine>& engines);

// The record file of the engines named name: one <row> element per engine row, one child element per
// column, named after it. Returns the id the file is named after (the first row's), or 0 when no
// engine has that name or the file cannot be written.
int WriteEngineRecordFile(EngineStore& store, const QString& folder, const QString& name);

// Reads a record file back: one map of column name to text per row.
bool ReadEngineRecordFile(const QString& path, std::vector<QVariantMap>* rows);

}  // namespace torvane
