/*
 * Compares a signed list of engines with the time of the last completed run and merges the newer
 * ones into the store. RunEngineUpdate builds one Run object, whose run method reads Update.ini,
 * fetches the list, and passes each engine that is due to mergeEngine. The data folder's lock is
 * taken at the first engine due and released after the last section. Problems before the loop end
 * the run at once, whereas a failed engine is noted and the loop goes on. Update.ini is written
 * only at the end, so a run that was stopped leaves the old threshold in force.
 */
#include "update/engineupdate.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <optional>
#include <set>

#include "authoring/engineio.h"
#include "store/folderlock.h"
#include "store/store.h"
#include "update/inifile.h"
#include "update/signing.h"
#include "update/versioncheck.h"

namespace torvane::update {
namespace {

QString Text(const char* text) {
    return QString::fromUtf8(text);
}

// The address of a path on the update server (path starts with "/").
QString ServerUrl(const QString& base, const QString& path) {
    QString url = base;
    while (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    return url + path;
}

// Removes a file when it is there; the failure names it.
Status RemoveIfPresent(const QString& path) {
    QFile file(path);
    if (file.exists() && !file.remove())
        return Status::Error(path, file.errorString());
    return Status::Ok();
}

// Downloads a signed file and its signature beside it, each replacing what was there, and checks
// the signature.
Status DownloadSigned(const FileDownload& download, const QString& url, const QString& local,
                      const QByteArray& publicKey) {
    const QString signature = local + Text(kSignatureSuffix);
    // Both old files go before either download, so a failure halfway cannot leave a new file
    // beside an old signature, or the reverse.
    for (const QString& path : {local, signature}) {
        if (Status s = RemoveIfPresent(path); !s.ok())
            return s;
    }
    if (Status s = download(url, local); !s.ok())
        return s;
    if (Status s = download(url + Text(kSignatureSuffix), signature); !s.ok())
        return s;
    return VerifyFile(local, signature, publicKey);
}

// Splits a comma-separated list, dropping blanks: "1.xml, ,2.xml" gives "1.xml" and "2.xml", and
// an empty text gives an empty list.
QStringList SplitNames(const QString& text) {
    QStringList names;
    for (const QString& name : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        if (!name.trimmed().isEmpty())
            names << name.trimmed();
    }
    return names;
}

// The state of a single run. It keeps references to the store, the source and the hooks, so these
// must outlive it, and its outcome accumulates, so each run needs a new object. The status and
// stopRequested hooks may be empty; download, pause and now are called without a test and must be
// set when the run reaches them.
class Run {
public:
    Run(EngineStore& store, const EngineUpdateSource& source, const EngineUpdateHooks& hooks)
        : store_(store),
          source_(source),
          hooks_(hooks),
          folder_(QDir(source.dataFolder).filePath(Text(kUpdateFolder))) {}

    EngineUpdateOutcome run() {
        const Result<QByteArray> key = PublicKeyFromBase64(source_.publicKeyBase64);
        if (!key) {
            fail(Status::Error(QStringLiteral("deployment.ini"),
                               QStringLiteral("UpdatePublicKey: ") + key.status().reason()));
            return outcome_;
        }
        key_ = *key;
        const QString iniPath = QDir(source_.dataFolder).filePath(Text(kUpdateIniFile));
        // Read before anything is downloaded, so an unreadable Update.ini ends the run without a
        // request to the server. A missing one reads as empty and the default threshold applies.
        Result<IniFile> ini = IniFile::Read(iniPath);
        if (!ini) {
            fail(ini.status());
            return outcome_;
        }
        if (!QDir().mkpath(folder_)) {
            fail(Status::Error(folder_, QStringLiteral("cannot create the folder")));
            return outcome_;
        }

        // The list.
        const QString listPath = QDir(folder_).filePath(Text(kEngineListFile));
        if (Status s = DownloadSigned(hooks_.download, ServerUrl(source_.serverBase, Text(kEngineListPath)),
                                      listPath, key_);
            !s.ok()) {
            fail(s);
            return outcome_;
        }
        const Result<IniFile> list = IniFile::Read(listPath);
        if (!list) {
            fail(list.status());
            return outcome_;
        }
        outcome_.listRead = true;
        const QStringList sections = list->sections();
        outcome_.listed = sections.size();
        show(QStringLiteral("检测到有更新引擎信息，正在自动更新"));

        const QDateTime threshold = IniDateTime(*ini, kLastDataUpdate, kFirstDataUpdate);
        // Dereferenced without a test, so kFirstDataUpdate must stay a text that ParseDateTime
        // accepts.
        const QDateTime firstUpdate = *ParseDateTime(Text(kFirstDataUpdate));
        const QStringList retry = SplitNames(ini->value(Text(kMainSection), Text(kRetryEngines)));
        QStringList failedSections;
        int failures = 0;
        for (int i = 0; i < sections.size(); ++i) {
            const QString& section = sections[i];
            // A section without a readable time counts as last changed on the first date. Against
            // the default threshold, which is that same date, it is not newer and is passed over
            // unless it is named for a retry.
            const QDateTime changed =
                ParseDateTime(list->value(section, Text(kLastUpdate))).value_or(firstUpdate);
            const bool again = retry.contains(section, Qt::CaseInsensitive);
            if (changed > threshold || again) {
                // Taken only when an engine is due, so a run with nothing to merge never waits for
                // a search. Later engines find the lock already held.
                if (!takeFolder())
                    return outcome_;
                ++outcome_.processed;
                // A failure is recorded under the section name, which is the form the retry test
                // above compares with on the next run.
                if (Status s = mergeEngine(section); !s.ok()) {
                    ++failures;
                    failedSections << section;
                    outcome_.failures << s.message();
                } else {
                    outcome_.merged << section;
                }
            }
            show(EngineProgressText(section, i + 1, sections.size(), failures));
            // Not asked after the last section: by then all the work is done, and stopping would
            // only lose the new time and cause the same merges again.
            if (i + 1 < sections.size() && stopAsked())
                return outcome_;
        }
        lock_.release();

        show(QStringLiteral("引擎数据自动更新完成"));
        // The new time and the retry list go out in one write. If "7.xml" fails while others
        // merge, the time moves past all of them and RetryEngines=7.xml brings that one back. The
        // list is rebuilt from this run's failures, so an engine that merged, or is no longer
        // listed, drops out of it.
        ini->setValue(Text(kMainSection), Text(kLastDataUpdate),
                      hooks_.now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        ini->setValue(Text(kMainSection), Text(kRetryEngines), failedSections.join(QLatin1Char(',')));
        if (Status s = ini->Write(iniPath); !s.ok()) {
            fail(s);
            return outcome_;
        }
        outcome_.finished = true;
        show(QStringLiteral("引擎数据自动更新完成，共更新了 %1 个引擎").arg(outcome_.processed));
        return outcome_;
    }

private:
    // Downloads, verifies and merges the engine of a list section. The record file stays when the
    // merge fails and goes when it succeeds.
    Status mergeEngine(const QString& section) {
        // The section name comes from the server and becomes part of a local path and an address,
        // so only a plain id gets through: "12.xml" gives "12", and "../12.xml" gives an empty id
        // and an error.
        const QString engineId = EngineIdOfSection(section);
        if (engineId.isEmpty())
            return Status::Error(section, QStringLiteral("not the name of an engine record file"));
        const QString file = engineId + QStringLiteral(".xml");
        const QString local = QDir(folder_).filePath(file);
        if (Status s = DownloadSigned(
                hooks_.download, ServerUrl(source_.serverBase, Text(kEngineRecordPath) + file), local, key_);
            !s.ok())
            return s;
        const Result<std::vector<EngineRecordRow>> read = ReadEngineRecordFile(local);
        if (!read)
            return read.status();
        const std::vector<EngineRecordRow>& rows = *read;
        if (rows.empty())
            return Status::Error(local, QStringLiteral("the record file holds no engine row"));
        EngineColumns columns;
        std::optional<QString> identity;
        for (const EngineRecordColumn& column : rows.front()) {
            // A column without a value is passed on as a null QVariant, which keeps it distinct
            // from an empty text.
            columns.emplace_back(column.name, column.value ? QVariant(*column.value) : QVariant());
            if (column.name.compare(QStringLiteral("engineid"), Qt::CaseInsensitive) == 0)
                identity = column.value;
        }
        // The file of one engine never changes another.
        if (identity != engineId)
            return Status::Error(local, QStringLiteral("the record file holds engine \"%1\", not \"%2\"")
                                            .arg(identity.value_or(QString()), engineId));
        const Result<EngineMerge> merged = store_.mergeEngineRow(columns);
        if (!merged)
            return Status::Error(local, merged.status().message());
        // The merge already stands at this point, so a file that cannot be removed is a warning
        // and does not send the engine to the retry list.
        for (const QString& path : {local, local + Text(kSignatureSuffix)}) {
            if (Status s = RemoveIfPresent(path); !s.ok())
                outcome_.warnings << s.message();
        }
        return Status::Ok();
    }

    // Takes the data folder's search lock before the first merge, waiting while a search holds
    // it. False when the run was asked to stop meanwhile, or the lock cannot be taken at all.
    bool takeFolder() {
        while (!lock_.held()) {
            const Status s = lock_.acquire(source_.dataFolder);
            if (s.ok())
                break;
            const long long holder = FolderLock::Holder(source_.dataFolder);
            // No holder means the lock failed for some reason other than a search, and waiting
            // would not help; with a holder, the loop tries again after each pause.
            if (holder == 0) {
                fail(s);
                return false;
            }
            show(QStringLiteral("另一个程序（进程号 %1）正在此数据文件夹中搜索，搜索结束后继续升级搜索引擎")
                     .arg(holder));
            // Asked before the pause, so a stop requested during a long search takes effect
            // without one more wait.
            if (stopAsked())
                return false;
            hooks_.pause();
        }
        return true;
    }

    bool stopAsked() {
        if (hooks_.stopRequested && hooks_.stopRequested()) {
            outcome_.stopped = true;
            return true;
        }
        return false;
    }

    void show(const QString& text) {
        if (hooks_.status)
            hooks_.status(text);
    }

    void fail(const Status& s) { outcome_.failures << s.message(); }

    EngineStore& store_;
    const EngineUpdateSource& source_;
    const EngineUpdateHooks& hooks_;
    // Folder for the list, the record files and their signatures, below the data folder; run
    // creates it before the first download.
    const QString folder_;
    QByteArray key_;
    FolderLock lock_;
    EngineUpdateOutcome outcome_;
};

}  // namespace

QString EngineIdOfSection(const QString& section) {
    // Anchored at both ends and blind to case, so "12.XML" is accepted as well; mergeEngine then
    // asks the server for "12.xml" in lower case.
    static const QRegularExpression name(QStringLiteral("^([A-Za-z0-9_-]+)\\.xml$"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = name.match(section);
    return m.hasMatch() ? m.captured(1) : QString();
}

QString EngineProgressText(const QString& section, int i, int n, int failures) {
    return QStringLiteral("正在自动更新 %1，已完成 %2/%3-失败:%4").arg(section).arg(i).arg(n).arg(failures);
}

EngineUpdateOutcome RunEngineUpdate(EngineStore& store, const EngineUpdateSource& source,
                                    const EngineUpdateHooks& hooks) {
    return Run(store, source, hooks).run();
}

}  // namespace torvane::update
