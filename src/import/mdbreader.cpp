// .mdb files of older desktop databases (Jet 3 and Jet 4) through mdbtools' libmdb: a table's
// columns by their names, every value as the text libmdb gives (UTF-8; dates as
// "YYYY-MM-DD HH:MM:SS"). libmdb reads the file only; it never writes it.
// mdbtools.h includes glib.h inside its extern "C" block, where glib's C++ parts do not compile:
// glib comes first.
#include <glib.h>
#include <iconv.h>
#include <mdbtools.h>

#include <QFile>

#include <cstdlib>

#include "import/importparts.h"

namespace torvane::importfiles {
namespace {

// Every column gets a buffer of this size, so a table of 100 columns takes 6.25 MiB while it is
// read.
constexpr std::size_t kBindSize = 64 * 1024;  // the longest text (a memo) a value keeps

// Owns the libmdb handle and one table definition. Open must succeed before Tables or OpenTable is
// called, and OpenTable before table() is of use.
class MdbFile {
public:
    MdbFile() = default;
    MdbFile(const MdbFile&) = delete;
    MdbFile& operator=(const MdbFile&) = delete;
    ~MdbFile() {
        // The definition refers to the open file, so it is freed before the file is closed. Either
        // pointer is null when its step was not reached or failed.
        if (table_)
            mdb_free_tabledef(table_);
        if (mdb_)
            mdb_close(mdb_);
    }

    Status Open(const QString& path) {
        path_ = path;
        mdb_ = mdb_open(QFile::encodeName(path).constData(), MDB_NOFLAGS);
        if (!mdb_)
            return Failure(path, QStringLiteral("not a desktop database file (.mdb) that can be read"));
        mdb_set_date_fmt(mdb_, "%Y-%m-%d %H:%M:%S");
        // libmdb writes up to this many bytes into a bound buffer, so MdbSource must allocate no
        // less for each column.
        mdb_set_bind_size(mdb_, kBindSize);
        if (!mdb_read_catalog(mdb_, MDB_TABLE))
            return Failure(path, QStringLiteral("the database's list of tables cannot be read"));
        return Status::Ok();
    }

    QStringList Tables() const {
        QStringList names;
        for (unsigned int i = 0; i < mdb_->num_catalog; ++i) {
            auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb_->catalog, i));
            // The catalogue can hold other objects than tables, and the database's own system
            // tables are not offered for import.
            if (entry->object_type == MDB_TABLE && !mdb_is_system_table(entry))
                names << QString::fromUtf8(entry->object_name);
        }
        return names;
    }

    Status OpenTable(const QString& name) {
        QByteArray utf8 = name.toUtf8();
        // Meant for one call per object: the pointer is overwritten without freeing an earlier
        // definition.
        table_ = mdb_read_table_by_name(mdb_, utf8.data(), MDB_TABLE);
        // When only the columns fail, the definition stays in table_ and the destructor frees it.
        if (!table_ || !mdb_read_columns(table_))
            return Failure(path_, QStringLiteral("the table \"%1\" cannot be read").arg(name));
        mdb_rewind_table(table_);
        return Status::Ok();
    }

    MdbTableDef* table() const { return table_; }

private:
    MdbHandle* mdb_ = nullptr;
    MdbTableDef* table_ = nullptr;
    QString path_;
};

class MdbSource final : public RowSource {
public:
    // Needs a file whose OpenTable succeeded, as the columns are taken from its table definition.
    explicit MdbSource(std::unique_ptr<MdbFile> file) : file_(std::move(file)) {
        MdbTableDef* table = file_->table();
        // Both vectors get their final size before the loop. Binding hands libmdb the addresses of
        // their elements, and a later resize could move them.
        buffers_.resize(table->num_cols);
        lengths_.resize(table->num_cols);
        for (unsigned int i = 0; i < table->num_cols; ++i) {
            auto* column = static_cast<MdbColumn*>(g_ptr_array_index(table->columns, i));
            columns_.push_back({column->name, ColumnKind::Text});
            buffers_[i].assign(kBindSize, '\0');
            // libmdb numbers bound columns from 1. A column left unbound keeps the length 0, so
            // its cells are null in every row.
            if (column->col_type != MDB_OLE)  // binary objects are not records' text
                mdb_bind_column(table, static_cast<int>(i) + 1, buffers_[i].data(), &lengths_[i]);
        }
    }

    const std::vector<ExportedColumn>& columns() const override { return columns_; }

    Fetch Next(ExportRow& row) override {
        // Cleared before each fetch, so that a length from the previous row cannot make old buffer
        // contents look like a new value.
        for (int& length : lengths_)
            length = 0;
        if (!mdb_fetch_row(file_->table()))
            return Fetch::End;
        row.resize(columns_.size());
        for (std::size_t i = 0; i < row.size(); ++i) {
            // Length 0 covers both a null and an empty text; both become null. A longer value is
            // limited to 65535 bytes, one less than the buffer.
            const auto length = static_cast<std::size_t>(std::max(0, lengths_[i]));
            if (length == 0)
                row[i].SetNull();
            else
                row[i].SetText(std::string_view(buffers_[i].data(), std::min(length, kBindSize - 1)));
        }
        return Fetch::Row;
    }

    // Next returns a row or the end and never a failure, so there is no text to give.
    std::string error() const override { return {}; }

private:
    std::unique_ptr<MdbFile> file_;
    std::vector<ExportedColumn> columns_;
    std::vector<std::string> buffers_;
    std::vector<int> lengths_;
};

}  // namespace

Result<QStringList> MdbTables(const QString& path) {
    MdbFile file;
    if (Status opened = file.Open(path); !opened)
        return opened;
    return file.Tables();
}

Result<std::unique_ptr<RowSource>> OpenMdb(const QString& path, const QString& table) {
    auto file = std::make_unique<MdbFile>();
    if (Status opened = file->Open(path); !opened)
        return opened;
    const QStringList names = file->Tables();
    const auto index = PickTable(path, names, table);
    if (!index)
        return index.status();
    if (Status opened = file->OpenTable(names[*index]); !opened)
        return opened;
    // The bound table moves into the source together with its file, so the definition, the buffers
    // and the handle live equally long.
    return std::unique_ptr<RowSource>(std::make_unique<MdbSource>(std::move(file)));
}

}  // namespace torvane::importfiles
