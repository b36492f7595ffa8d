// The system keyring through QtKeychain. Its jobs answer through the event loop of the thread that
// starts them, so each call runs one job on a local event loop, bounded by a time-out: a keyring
// that waits for the user to unlock it gets a minute, one that never answers does not hang the
// caller.
#include <QEventLoop>
#include <QTimer>
#include <QtGlobal>

#include <qt6keychain/keychain.h>

#include "mail/passwordvault.h"

namespace torvane {
namespace {

constexpr int kKeyringTimeoutMs = 60000;
const char kService[] = "torvane";

class QtKeychainKeyring final : public Keyring {
public:
    Answer Write(const std::string& entry, const std::string& secret) override {
        auto* job = new QKeychain::WritePasswordJob(QLatin1String(kService));
        job->setKey(QString::fromStdString(entry));
        job->setBinaryData(QByteArray(secret.data(), static_cast<qsizetype>(secret.size())));
        return Run(job, nullptr);
    }
    Answer Read(const std::string& entry) override {
        auto* job = new QKeychain::ReadPasswordJob(QLatin1String(kService));
        job->setKey(QString::fromStdString(entry));
        return Run(job, job);
    }
    Answer Remove(const std::string& entry) override {
        auto* job = new QKeychain::DeletePasswordJob(QLatin1String(kService));
        job->setKey(QString::fromStdString(entry));
        return Run(job, nullptr);
    }

private:
    // Runs the job (never with the clear-text fallback QtKeychain could use) and deletes it.
    static Answer Run(QKeychain::Job* job, QKeychain::ReadPasswordJob* reader) {
        job->setAutoDelete(false);
        job->setInsecureFallback(false);
        QEventLoop loop;
        bool done = false;
        QObject::connect(job, &QKeychain::Job::finished, &loop, [&] {
            done = true;
            loop.quit();
        });
        QTimer::singleShot(kKeyringTimeoutMs, &loop, &QEventLoop::quit);
        job->start();
        if (!done)
            loop.exec();
        Answer answer;
        if (!done) {
            // The job may still answer later; it deletes itself then and nobody listens.
            QObject::disconnect(job, nullptr, &loop, nullptr);
            job->setAutoDelete(true);
            answer.status = Status::Unavailable;
            answer.error = "the system keyring did not answer within a minute";
            return answer;
        }
        switch (job->error()) {
            case QKeychain::NoError:
                answer.status = Status::Ok;
                if (reader) {
                    const QByteArray data = reader->binaryData();
                    answer.secret.assign(data.constData(), static_cast<std::size_t>(data.size()));
                }
                break;
            case QKeychain::EntryNotFound:
                answer.status = Status::NotFound;
                break;
            case QKeychain::NoBackendAvailable:
            case QKeychain::NotImplemented:
                answer.status = Status::Unavailable;
                break;
            default:
                answer.status = Status::Failed;
                break;
        }
        if (answer.status != Status::Ok)
            answer.error = job->errorString().toStdString();
        delete job;
        return answer;
    }
};

}  // namespace

std::unique_ptr<Keyring> SystemKeyring() {
    if (qgetenv("TORVANE_KEYRING") == "off")
        return nullptr;
    return std::make_unique<QtKeychainKeyring>();
}

}  // namespace torvane
