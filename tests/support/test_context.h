// Temporary data folders for tests: the shipped databases installed into a fresh folder and an
// application context opened on it, and raw SQL on its files for setting up and checking what a
// test needs (tests may look at the files directly; the programs never do).
#pragma once

#include <QDir>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>
#include <QVariantMap>

#include <atomic>
#include <memory>
#include <utility>

#include "store/appcontext.h"
#include "store/install.h"

namespace torvane::testing {

// Runs use(db) on a connection of its own to the file, closed and removed afterwards. When the
// file cannot be opened, use is not run and the reason is returned; empty text otherwise.
template <typename Use>
QString WithConnection(const QString& path, const Use& use) {
    static std::atomic<int> counter{0};
    const QString name = QStringLiteral("test-connection-%1").arg(counter.fetch_add(1));
    QString openError;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
        if (db.open())
            use(db);
        else
            openError = db.lastError().text();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return openError;
}

// One statement on a file, on a connection of its own; false (and the reason in *error) when it
// fails. Named values are bound (":name" → value).
inline bool ExecOn(const QString& path, const QString& sql, const QVariantMap& params = {},
                   QString* error = nullptr) {
    bool ok = false;
    QString queryError;
    const QString openError = WithConnection(path, [&](const QSqlDatabase& db) {
        QSqlQuery q(db);
        ok = q.prepare(sql);
        for (auto it = params.cbegin(); ok && it != params.cend(); ++it)
            q.bindValue(it.key(), it.value());
        ok = ok && q.exec();
        if (!ok)
            queryError = q.lastError().text();
    });
    if (!ok && error)
        *error = openError.isEmpty() ? queryError : openError;
    return ok;
}

// The first value of the first row of a query on a file; an invalid QVariant when there is none.
inline QVariant ScalarOn(const QString& path, const QString& sql, const QVariantMap& params = {}) {
    QVariant value;
    WithConnection(path, [&](const QSqlDatabase& db) {
        QSqlQuery q(db);
        if (!q.prepare(sql))
            return;
        for (auto it = params.cbegin(); it != params.cend(); ++it)
            q.bindValue(it.key(), it.value());
        if (q.exec() && q.next())
            value = q.value(0);
    });
    return value;
}

// Every row of a query on a file, each as its columns joined by "|" (NULL for a null).
inline QStringList RowsOn(const QString& path, const QString& sql) {
    QStringList rows;
    WithConnection(path, [&](const QSqlDatabase& db) {
        QSqlQuery q(db);
        if (!q.exec(sql))
            return;
        while (q.next()) {
            QStringList columns;
            for (int i = 0; i < q.record().count(); ++i)
                columns << (q.value(i).isNull() ? QStringLiteral("NULL") : q.value(i).toString());
            rows << columns.join(QLatin1Char('|'));
        }
    });
    return rows;
}

// The first value of every row of a query on a file, as text ("NULL" for a null value); a single
// "ERROR <reason>" when the query fails, so that a comparison shows why.
inline QStringList ColumnOn(const QString& path, const QString& sql) {
    QStringList values;
    const QString openError = WithConnection(path, [&](const QSqlDatabase& db) {
        QSqlQuery q(db);
        if (!q.exec(sql))
            values << QStringLiteral("ERROR ") + q.lastError().text();
        while (q.next())
            values << (q.value(0).isNull() ? QStringLiteral("NULL") : q.value(0).toString());
    });
    if (!openError.isEmpty())
        values << QStringLiteral("ERROR ") + openError;
    return values;
}

// A temporary data folder with the shipped files installed; open() runs the start-up sequence.
class TestFolder {
public:
    TestFolder() { installed_ = dir_.isValid() && InstallShippedFiles(dir_.path()).ok; }
    ~TestFolder() { context_.reset(); }
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;

    bool installed() const { return installed_; }
    QString path() const { return dir_.path(); }
    QString file(const QString& name) const { return QDir(dir_.path()).filePath(name); }
    QString mainFile() const { return file(QStringLiteral("main.jdb")); }
    QString companyFile() const { return file(QStringLiteral("cominfo.jdb")); }

    // Runs the start-up sequence on the folder (again, after close()); null on failure, with the
    // result in lastStartup().
    // busyTimeoutMs: as AppContext::Start (0: the programs' default).
    AppContext* open(int busyTimeoutMs = 0) {
        context_.reset();
        context_ = AppContext::Start(dir_.path(), &startup_, {}, {}, busyTimeoutMs);
        return context_.get();
    }
    void close() { context_.reset(); }
    AppContext* context() { return context_.get(); }
    AppContext& app() { return *context_; }
    const StartupResult& lastStartup() const { return startup_; }

    bool execMain(const QString& sql, const QVariantMap& params = {}) {
        return ExecOn(mainFile(), sql, params);
    }
    bool execCominfo(const QString& sql, const QVariantMap& params = {}) {
        return ExecOn(companyFile(), sql, params);
    }
    QVariant scalarMain(const QString& sql, const QVariantMap& params = {}) {
        return ScalarOn(mainFile(), sql, params);
    }
    QVariant scalarCominfo(const QString& sql, const QVariantMap& params = {}) {
        return ScalarOn(companyFile(), sql, params);
    }

private:
    QTemporaryDir dir_;
    bool installed_ = false;
    std::unique_ptr<AppContext> context_;
    StartupResult startup_;
};

}  // namespace torvane::testing
