// Files an update server hands out, kept in a temporary folder at their paths on the server and
// signed with a key pair of the test's own; download() copies them as the engine updater's
// download function would fetch them (a file that is not there fails as a missing page does).
#pragma once

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "store/status.h"
#include "update/engineupdate.h"
#include "update/signing.h"

namespace torvane::testing {

class SignedFiles {
public:
    // The base address the files are served under.
    static QString Base() { return QStringLiteral("http://updates.test:8123/"); }

    SignedFiles() {
        const Result<QString> key = update::GenerateSigningKey(keys_.path());
        if (key.ok())
            publicKey_ = *key;
        keyFile_ = keys_.filePath(QString::fromLatin1(update::kSigningKeyFile));
    }

    bool ready() const { return served_.isValid() && !publicKey_.isEmpty(); }
    const QString& publicKey() const { return publicKey_; }
    const QString& keyFile() const { return keyFile_; }
    // The folder holding the files at their server paths.
    QString root() const { return served_.path(); }
    // Path of a file under the server's path ("Update/Velmora/EngineXML/1.xml").
    QString file(const QString& serverPath) const { return served_.filePath(serverPath); }
    // Every address download() was asked for.
    const QStringList& requested() const { return requested_; }
    void clearRequested() { requested_.clear(); }

    // Writes a file at its server path and signs it; the failure says why.
    Status serve(const QString& serverPath, const QByteArray& bytes) {
        const QString path = file(serverPath);
        if (!QDir().mkpath(QFileInfo(path).path()))
            return Status::Error(path, QStringLiteral("cannot create the folder"));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.flush())
            return Status::Error(path, f.errorString());
        f.close();
        const Result<QString> signature = update::SignFile(path, keyFile_);
        return signature.ok() ? Status::Ok() : signature.status();
    }

    update::FileDownload download() {
        return [this](const QString& url, const QString& local) -> Status {
            requested_ << url;
            if (!url.startsWith(Base()))
                return Status::Error(url, QStringLiteral("another server"));
            const QString source = file(url.mid(Base().size()));
            QFile::remove(local);
            if (!QFile::exists(source) || !QFile::copy(source, local))
                return Status::Error(url, QStringLiteral("404 Not Found"));
            return Status::Ok();
        };
    }

private:
    QTemporaryDir served_;
    QTemporaryDir keys_;
    QString publicKey_;
    QString keyFile_;
    QStringList requested_;
};

}  // namespace torvane::testing
