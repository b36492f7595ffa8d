// Fuzzes the reader of engine record files (<id>.xml): the input is the file. Besides crashes it
// checks the round trip: the rows of any file the reader takes are written as a record file that
// reads back as the same rows, and writing those again gives the same bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include <QByteArray>
#include <QString>

#include "authoring/engineio.h"

#include "fuzz.h"

FUZZ_TARGET(enginerecord) {
    const QByteArray xml =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const torvane::Result<std::vector<torvane::EngineRecordRow>> read = torvane::ParseEngineRecordXml(xml);
    if (!read) {
        FUZZ_CHECK(!read.status().message().isEmpty());
        return 0;
    }
    const std::vector<torvane::EngineRecordRow>& rows = *read;
    const QByteArray written = torvane::EngineRecordXml(rows);
    const torvane::Result<std::vector<torvane::EngineRecordRow>> again =
        torvane::ParseEngineRecordXml(written);
    FUZZ_CHECK(again.ok());
    FUZZ_CHECK(*again == rows);
    FUZZ_CHECK(torvane::EngineRecordXml(*again) == written);
    return 0;
}
