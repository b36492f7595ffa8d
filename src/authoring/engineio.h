// Engines in and out of engine files: import into a category, export of one engine (with its
// record file) and of a category's list.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QByteArray>
#include <QString>

#include "authoring/enginefile.h"
#include "crawl/engine.h"
#include "store/store.h"

namespace torvane {

struct EngineImportResult {
    bool fileRead = false;    // false: the file was refused or could not be read ("引擎导入失败!")
    QString fileError;        // the file and the reason, when it was not read
    int lines = 0;            // lines of the file that are not empty
    std::vector<int> newIds;  // engines stored, in file order
    // Lines of the file that cannot be an engine (not text, binary data, a field over the editor's
    // limits, ...): skipped. refusedCount counts them; unrecognizedLines keeps the first few.
    int refusedCount = 0;
    std::vector<UnrecognizedEngineLine> unrecognizedLines;
    bool notAnEngineFile = false;  // most lines were refused: nothing was imported
    int unsavedLines = 0;          // engines the database refused to store: skipped
    QString saveError;             // the database's reason for the first of them

    // Every line of the file became an engine ("引擎导入成功!").
    bool whole() const { return !newIds.empty() && refusedCount == 0 && unsavedLines == 0; }
};

// Files the engines of an engine file under industry hy or region dq (the other 0) as engines of
// kind bz (0 category engine, 1 keyword engine). Each gets a new id; its name template is stored
// enciphered. The file is read within the bounds of ReadEngineFileBytes. A line that cannot be an
// engine, or that the database refuses, is skipped and the import goes on; but when most lines of
// the file cannot be engines, it is no engine file and nothing of it is stored. Nothing happens when
// both hy and dq are 0.
EngineImportResult ImportEngineFile(EngineStore& store, const QString& path, int hy, int dq, int bz);

// The windows' texts of an import: the reason a line is refused ("引擎名称超过30个字符"), and below
// the summary. torvane-cli composes its own English lines from the same codes and counts.
std::string EngineLineReasonText(const EngineLineRefusal& refusal);

// The text that tells the user how an import went: "引擎导入成功!" when every line was stored;
// "引擎导入失败!" and the reason when nothing was; otherwise how many engines were imported and how
// many lines were skipped. The refused lines kept are listed with their numbers and reasons, and
// how many more were refused.
std::string EngineImportMessage(const EngineImportResult& result);

// Writes the engine file of one engine (as its list row holds it) and then, beside it, its record
// file "<id>.xml" holding every engine row of that name with all columns. A record file that cannot
// be written does not fail the export: *recordFile says why. Fails when the engine file cannot be
// written; no record file is written then.
Status ExportEngine(EngineStore& store, const QString& path, const TEngine& engine,
                    Status* recordFile = nullptr);

// Writes the engine file of a list, in list order.
Status ExportEngineList(const QString& path, const std::vector<TEngine>& engines);

// One column of an engine row in a record file: its name and its value as text, none for a null.
struct EngineRecordColumn {
    QString name;
    std::optional<QString> value;
    bool operator==(const EngineRecordColumn&) const = default;
};
using EngineRecordRow = std::vector<EngineRecordColumn>;

// The XML of a record file: one <row> element per row, one child element per column, named after it
// and in the row's order. Every value comes back exactly from ParseEngineRecordXml: carriage returns
// are written as character references (XML readers fold a raw CR LF into LF), and a value holding a
// character XML cannot carry (a control character other than tab, CR and LF) is written in base64.
QByteArray EngineRecordXml(const std::vector<EngineRecordRow>& rows);

// Reads the XML of a record file back into its rows; fails (the reason, no file) when the text is not
// a record file.
Result<std::vector<EngineRecordRow>> ParseEngineRecordXml(const QByteArray& xml);

// The record file of the engines named name, written into folder. Returns the id the file is named
// after (the first row's); fails when no engine has that name or the file cannot be written.
Result<int> WriteEngineRecordFile(EngineStore& store, const QString& folder, const QString& name);

// Reads a record file back; fails (the file and the reason) when it cannot be read.
Result<std::vector<EngineRecordRow>> ReadEngineRecordFile(const QString& path);

}  // namespace torvane
