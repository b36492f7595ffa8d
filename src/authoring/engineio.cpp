#include "authoring/engineio.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include "authoring/enginefile.h"

namespace torvane {
namespace {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

}  // namespace

EngineImportResult ImportEngineFile(EngineStore& store, const QString& path, int hy, int dq, int bz) {
    EngineImportResult result;
    if (hy <= 0 && dq == 0)
        return result;  // the region or industry root takes no engines
    std::vector<TEngine> engines;
    if (!ReadEngineFile(path, &engines))
        return result;
    result.fileRead = true;
    for (const TEngine& e : engines) {
        const Result<int> id = store.insertEngine(e, hy, dq, bz);
        if (id) {
            result.newIds.push_back(*id);
        } else {
            ++result.skippedLines;
            result.lastError = id.status();
        }
    }
    return result;
}

int WriteEngineRecordFile(EngineStore& store, const QString& folder, const QString& name) {
    const Result<std::vector<EngineColumns>> rows = store.engineRowsNamed(name);
    if (!rows || rows->empty())
        return 0;
    int firstId = 0;
    for (const auto& [column, value] : rows->front()) {
        if (column.compare(QLatin1String("id"), Qt::CaseInsensitive) == 0)
            firstId = value.toInt();
    }
    QSaveFile file(QDir(folder).filePath(QString::number(firstId) + QStringLiteral(".xml")));
    if (!file.open(QIODevice::WriteOnly))
        return 0;
    QXmlStreamWriter xml(&file);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("rows"));
    xml.writeAttribute(QStringLiteral("table"), QStringLiteral("engine"));
    for (const EngineColumns& row : *rows) {
        xml.writeStartElement(QStringLiteral("row"));
        for (const auto& [column, value] : row) {
            xml.writeStartElement(column);
            if (!value.isValid() || value.isNull())
                xml.writeAttribute(QStringLiteral("null"), QStringLiteral("1"));
            else
                xml.writeCharacters(value.toString());
            xml.writeEndElement();
        }
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    if (xml.hasError() || !file.commit())
        return 0;
    return firstId;
}

bool ReadEngineRecordFile(const QString& path, std::vector<QVariantMap>* rows) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    rows->clear();
    QXmlStreamReader xml(&file);
    if (!xml.readNextStartElement() || xml.name() != QStringLiteral("rows"))
        return false;
    while (xml.readNextStartElement()) {
        if (xml.name() != QStringLiteral("row")) {
            xml.skipCurrentElement();
            continue;
        }
        QVariantMap row;
        while (xml.readNextStartElement()) {
            const QString column = xml.name().toString();
            const bool isNull = xml.attributes().value(QStringLiteral("null")) == QStringLiteral("1");
            const QString text = xml.readElementText();
            row.insert(column, isNull ? QVariant() : QVariant(text));
        }
        rows->push_back(std::move(row));
    }
    return !xml.hasError();
}

bool ExportEngine(EngineStore& store, const QString& path, const TEngine& engine) {
    WriteEngineRecordFile(store, QFileInfo(path).absolutePath(), Q(engine.NAME));
    return WriteEngineFile(path, {engine});
}

bool ExportEngineList(const QString& path, const std::vector<TEngine>& engines) {
    return WriteEngineFile(path, engines);
}

}  // namespace torvane
