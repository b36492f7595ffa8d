// The store on the two SQLite files of a data folder.
#pragma once

#include <QString>

#include <memory>
#include <string>

#include "store/sqlite/connections.h"
#include "store/store.h"

namespace torvane::sqlite {

class NameSearch;

// Why a data folder's files cannot be used. Each failure names the file and says what is wrong
// with it; start-up shows it and ends.
enum class OpenProblem {
    None,
    Missing,   // the file does not exist
    Empty,     // a file of no bytes
    NotOurs,   // not a database, or a database without our tables
    Damaged,   // SQLite reads it as malformed
    ReadOnly,  // the file or its folder cannot be written
    DiskFull,  // no space to open it for writing
    Locked,    // another program holds it locked
    Other,
};

struct OpenFailure {
    OpenProblem problem = OpenProblem::None;
    QString file;    // path of the file concerned
    QString reason;  // what SQLite or the system said, when it said anything
};

class SqliteStore final : public Store {
public:
    // Checks both files of the folder before anything is written (each must exist and be one of
    // ours: the expected tables and columns exist), then opens them for writing. A file that fails
    // a check is left untouched. engineTemplateKey enciphers and deciphers company-name templates.
    // busyTimeoutMs: how long a write waits for another program's write before it fails.
    static std::unique_ptr<SqliteStore> Open(const QString& folder, std::string engineTemplateKey,
                                             OpenFailure* failure, int busyTimeoutMs = kBusyTimeoutMs);
    ~SqliteStore() override;

    EngineStore& engines() override;
    CompanyStore& companies() override;
    SettingsStore& settings() override;
    MailStore& mail() override;
    FavouriteStore& favourites() override;
    LogStore& log() override;
    DictionaryStore& dictionary() override;
    Status upgradeSchema() override;
    QString folder() const override { return folder_; }
    QString mainFile() const override { return connections_.path(DbFile::Main); }
    QString companyFile() const override { return connections_.path(DbFile::Cominfo); }

    Connections& connections() { return connections_; }
    const std::string& engineTemplateKey() const { return key_; }

private:
    SqliteStore(QString folder, std::string key, int busyTimeoutMs);

    class Engines;
    class Companies;
    class Settings;
    class Mail;
    class Favourites;
    class OperationLog;
    class Dictionary;

    const QString folder_;
    const std::string key_;
    Connections connections_;
    std::unique_ptr<Engines> engines_;
    std::unique_ptr<Companies> companies_;
    std::unique_ptr<Settings> settings_;
    std::unique_ptr<Mail> mail_;
    std::unique_ptr<Favourites> favourites_;
    std::unique_ptr<OperationLog> log_;
    std::unique_ptr<Dictionary> dictionary_;
};

// The file checks of Open, on one file.
OpenFailure CheckDatabaseFile(const QString& path, DbFile kind);

// The schema version as the upgrade reads it: "SoftVer" as a decimal number, 2.6 when it is not a
// number.
double SchemaVersion(const QString& storedSoftVer);

}  // namespace torvane::sqlite
