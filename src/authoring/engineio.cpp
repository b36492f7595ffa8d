/*
 * Moves engines between files and the store. An import scans the bytes of a file twice, first to
 * judge the file as a whole and then to insert its engines one by one, and collects counts and
 * reasons in an EngineImportResult that EngineImportMessage turns into text. An export writes the
 * engine file first and then an XML record file beside it, built from the store's rows of that
 * name. EngineRecordXml and ParseEngineRecordXml belong together: the marks one writes for null
 * and base64 values are those the other looks for, so they must change together.
 */
#include "authoring/engineio.h"

#include <cstdio>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include "authoring/enginefile.h"

namespace torvane {
namespace {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// Whether XML 1.0 text can hold every character of value (it cannot hold most control characters).
bool CarriedByXml(const QString& value) {
    for (const QChar c : value) {
        const char16_t u = c.unicode();
        // A carriage return counts as carried, although a plain one would not survive reading;
        // EngineRecordXml writes it separately.
        if ((u < 0x20 && u != '\t' && u != '\n' && u != '\r') || u == 0xFFFE || u == 0xFFFF)
            return false;
    }
    return true;
}

}  // namespace

EngineImportResult ImportEngineFile(EngineStore& store, const QString& path, int hy, int dq, int bz) {
    EngineImportResult result;
    // Leaves fileRead false and fileError empty, which EngineImportMessage shows as the bare
    // failure text without a reason.
    if (hy <= 0 && dq == 0)
        return result;  // the region or industry root takes no engines
    const BoundedRead read = ReadEngineFileBytes(path);
    if (!read.ok()) {
        result.fileError = QString::fromStdString(read.error);
        return result;
    }
    result.fileRead = true;
    // The whole file is looked at before anything is stored, so that a file that is mostly not
    // engines adds none; then it is read again, one engine at a time, into the store.
    EngineFileContents scan = ScanEngineFile(read.bytes);
    // The counts and refused lines come from this first scan only. The second scan goes over the
    // same bytes in memory, so its own result is not needed.
    result.lines = scan.lines;
    result.refusedCount = scan.refusedCount;
    result.unrecognizedLines = std::move(scan.unrecognized);
    if (scan.mostlyRefused()) {
        result.notAnEngineFile = true;
        return result;
    }
    ScanEngineFile(read.bytes, [&](TEngine&& e) {
        // Each engine is inserted by itself: a failure does not stop the scan, and the engines
        // stored before it stay.
        const Result<int> id = store.insertEngine(e, hy, dq, bz);
        if (id) {
            // The increment counts every failure, but only the first, when the count was still 0,
            // leaves its message: three failures give a count of 3 and the first reason.
            result.newIds.push_back(*id);
        } else if (result.unsavedLines++ == 0) {
            result.saveError = id.status().message();
        }
    });
    return result;
}

std::string EngineLineReasonText(const EngineLineRefusal& r) {
    // There is no default case, so compilers that check enum switches can point out a new problem
    // code that lacks a text. The return after the switch covers values outside the enum.
    switch (r.problem) {
        case EngineLineProblem::None:
            return {};
        case EngineLineProblem::NotUtf8Text:
            return "不是UTF-8编码的文本";
        case EngineLineProblem::NotGbkText:
            return "不是GBK编码的文本";
        case EngineLineProblem::BinaryData: {
            char code[8];
            // Byte 7 is written as 0x07; with the closing zero that takes five of the eight
            // characters.
            std::snprintf(code, sizeof code, "0x%02X", r.byte);
            return std::string("含有二进制数据（控制字符 ") + code + "）";
        }
        case EngineLineProblem::NameTooLong:
            return "引擎名称超过" + std::to_string(r.limit) + "个字符";
        case EngineLineProblem::CookieTooLong:
            return "Cookie超过" + std::to_string(r.limit) + "个字符";
        case EngineLineProblem::TemplateTooLong:
            return std::string(FieldInfo(r.field).listCaption) + "模板超过" + std::to_string(r.limit) +
                   "个字符";
        case EngineLineProblem::NoListTemplate:
            return "没有列表模板，也没有列表页地址";
    }
    return {};
}

std::string EngineImportMessage(const EngineImportResult& r) {
    if (!r.fileRead)
        return r.fileError.isEmpty() ? "引擎导入失败!" : "引擎导入失败!\n" + r.fileError.toStdString();
    // Built before the outcome is known because two of the texts below use it. With 2 refused
    // lines and 1 unsaved engine it holds both parts, joined by "；".
    std::string skipped;
    if (r.refusedCount > 0)
        skipped += std::to_string(r.refusedCount) + " 行无法识别，已跳过";
    if (r.unsavedLines > 0) {
        if (!skipped.empty())
            skipped += "；";
        skipped += std::to_string(r.unsavedLines) + " 个引擎未能存入数据库，已跳过";
    }
    // Also needs at least one stored engine, so a file without any lines is not reported as a
    // success but falls to the text for a file without engines.
    if (r.whole())
        return "引擎导入成功!";
    std::string text;
    // Has to come before the test for no new ids, which is true in this case as well. In the last
    // branch skipped is never empty: engines were stored, yet the import was not whole, so one of
    // the two counts is above 0.
    if (r.notAnEngineFile)
        text = "引擎导入失败!\n文件的 " + std::to_string(r.lines) + " 行中有 " +
               std::to_string(r.refusedCount) + " 行无法识别，这不是引擎文件，没有导入任何引擎。";
    else if (r.newIds.empty())
        text = "引擎导入失败!\n" + (skipped.empty() ? std::string("文件中没有引擎") : skipped) + "。";
    else
        text = "引擎导入完成，已导入 " + std::to_string(r.newIds.size()) + " 个引擎，" + skipped + "。";
    for (const UnrecognizedEngineLine& line : r.unrecognizedLines)
        text += "\n第 " + std::to_string(line.line) + " 行：" + EngineLineReasonText(line.refusal);
    // With 25 refused lines of which 10 were kept, this is 15. The size is cast to int so that the
    // subtraction stays signed.
    const auto more = r.refusedCount - static_cast<int>(r.unrecognizedLines.size());
    if (more > 0)
        text += "\n另有 " + std::to_string(more) + " 行无法识别。";
    if (r.unsavedLines > 0)
        text += "\n数据库：" + r.saveError.toStdString();
    return text;
}

QByteArray EngineRecordXml(const std::vector<EngineRecordRow>& rows) {
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QXmlStreamWriter xml(&buffer);
    // The added line breaks and indents stand between elements, where the reader passes over them;
    // column values are not changed by them.
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("rows"));
    xml.writeAttribute(QStringLiteral("table"), QStringLiteral("engine"));
    for (const EngineRecordRow& row : rows) {
        xml.writeStartElement(QStringLiteral("row"));
        for (const EngineRecordColumn& column : row) {
            xml.writeStartElement(column.name);
            // The attribute keeps a null apart from an empty text, which is written as an element
            // without content or attributes.
            if (!column.value) {
                xml.writeAttribute(QStringLiteral("null"), QStringLiteral("1"));
            } else if (!CarriedByXml(*column.value)) {
                // The attribute tells the reader to decode. What is encoded is the UTF-8 form of
                // the value: a single character 0x01 becomes AQ==.
                xml.writeAttribute(QStringLiteral("encoding"), QStringLiteral("base64"));
                xml.writeCharacters(QString::fromLatin1(column.value->toUtf8().toBase64()));
            } else {
                // "a", CR, LF, "b" splits into "a" and LF "b" and is written as a&#13; followed by
                // the line feed and b. A value that is a single CR gives two empty pieces and thus
                // one reference.
                const QStringList pieces = column.value->split(QLatin1Char('\r'));
                for (qsizetype i = 0; i < pieces.size(); ++i) {
                    if (i > 0)
                        xml.writeEntityReference(QStringLiteral("#13"));
                    if (!pieces[i].isEmpty())
                        xml.writeCharacters(pieces[i]);
                }
            }
            xml.writeEndElement();
        }
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    return out;
}

Result<std::vector<EngineRecordRow>> ParseEngineRecordXml(const QByteArray& data) {
    std::vector<EngineRecordRow> rows;
    QXmlStreamReader xml(data);
    // The reasons carry no file name, since only data is known here; ReadEngineRecordFile adds the
    // path.
    auto fail = [](const QString& reason) { return Status::Error(QString(), reason); };
    // Without an XML error the text was well formed up to here but has another root element, hence
    // the fixed reason.
    if (!xml.readNextStartElement() || xml.name() != QStringLiteral("rows"))
        return fail(xml.hasError() ? xml.errorString() : QStringLiteral("not an engine record file"));
    while (xml.readNextStartElement()) {
        // Other elements beside the rows are passed over with all their content and are not an
        // error.
        if (xml.name() != QStringLiteral("row")) {
            xml.skipCurrentElement();
            continue;
        }
        EngineRecordRow row;
        while (xml.readNextStartElement()) {
            EngineRecordColumn column;
            column.name = xml.name().toString();
            // Name and attributes have to be taken before readElementText, which moves the reader
            // on to the end tag.
            const QXmlStreamAttributes attributes = xml.attributes();
            const bool isNull = attributes.value(QStringLiteral("null")) == QStringLiteral("1");
            const bool base64 = attributes.value(QStringLiteral("encoding")) == QStringLiteral("base64");
            // A child element inside a column is an error to this call, so nested content makes
            // the whole parse fail.
            const QString text = xml.readElementText();
            if (xml.hasError())
                break;
            if (base64) {
                // Without the abort flag, invalid characters would be skipped and a damaged value
                // returned as if it were whole.
                const auto decoded = QByteArray::fromBase64Encoding(
                    text.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
                if (!decoded)
                    return fail(QStringLiteral("column %1 holds invalid base64").arg(column.name));
                column.value = QString::fromUtf8(*decoded);
            } else if (!isNull) {
                // Also reached for an empty element, which therefore gives an empty text and not a
                // null.
                column.value = text;
            }
            row.push_back(std::move(column));
        }
        // The inner loop ends both at the end of a row and on an error. Leaving here keeps a
        // half-read row out of the result, and the check after the loop turns the error into a
        // failure.
        if (xml.hasError())
            break;
        rows.push_back(std::move(row));
    }
    if (xml.hasError())
        return fail(xml.errorString());
    return rows;
}

Result<int> WriteEngineRecordFile(EngineStore& store, const QString& folder, const QString& name) {
    const Result<std::vector<EngineColumns>> stored = store.engineRowsNamed(name);
    if (!stored)
        return stored.status();
    if (stored->empty())
        return Status::Error(QString(), QStringLiteral("no engine is named %1").arg(name));
    int firstId = 0;
    std::vector<EngineRecordRow> rows;
    for (const EngineColumns& columns : *stored) {
        EngineRecordRow row;
        for (const auto& [column, value] : columns) {
            EngineRecordColumn c{column, std::nullopt};
            if (value.isValid() && !value.isNull())
                c.value = value.toString();
            // rows is empty only while the first row is being built, since a row is added after
            // its last column. Later rows of the same name do not change the id, which stays 0 if
            // there is no id column.
            if (rows.empty() && column.compare(QLatin1String("id"), Qt::CaseInsensitive) == 0)
                firstId = value.toInt();
            row.push_back(std::move(c));
        }
        rows.push_back(std::move(row));
    }
    // The first row's id names the file for all rows: ids 42 and 57 under one name both go into
    // 42.xml.
    const QString path = QDir(folder).filePath(QString::number(firstId) + QStringLiteral(".xml"));
    if (Status written = ReplaceFile(path, EngineRecordXml(rows)); !written)
        return written;
    return firstId;
}

Result<std::vector<EngineRecordRow>> ReadEngineRecordFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Status::Error(path, file.errorString());
    const QByteArray data = file.readAll();
    // readAll returns whatever it got before a failure, so a broken read shows only in the file's
    // error state.
    if (file.error() != QFileDevice::NoError)
        return Status::Error(path, file.errorString());
    Result<std::vector<EngineRecordRow>> rows = ParseEngineRecordXml(data);
    // Wraps the parser's reason together with the path, so that the caller learns which file it
    // concerns.
    if (!rows)
        return Status::Error(path, rows.status().reason());
    return rows;
}

Status ExportEngine(EngineStore& store, const QString& path, const TEngine& engine, Status* recordFile) {
    // The engine file first: a path that cannot take it (a folder, a missing folder) must not
    // replace the record file of the folder it names or lies in.
    if (Status written = WriteEngineFile(path, {engine}); !written)
        return written;
    // Rows are looked up by the engine's name, not by an id, and the file goes into the folder of
    // the engine file.
    const Result<int> record = WriteEngineRecordFile(store, QFileInfo(path).absolutePath(), Q(engine.NAME));
    // With no recordFile given, a failure of the record file goes unreported; the export still
    // returns Ok because the engine file is already written. When the engine file fails,
    // *recordFile is left untouched.
    if (recordFile)
        *recordFile = record.status();
    return Status::Ok();
}

Status ExportEngineList(const QString& path, const std::vector<TEngine>& engines) {
    return WriteEngineFile(path, engines);
}

}  // namespace torvane
