/*
 * Installs a signed zip package into a program folder so that a failure while preparing changes
 * none of the installed files. InstallPackage verifies the signature, has CheckedEntries vet every
 * entry, unpacks all of them into a temporary folder, copies each beside its target and only then
 * renames the copies into place. Preparation errors return a failed result, while a rename that
 * fails is reported in the outcome beside those that worked. PackageEntries runs the same entry
 * checks but only lists the names.
 */
#include "update/package.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "update/signing.h"

namespace torvane::update {
namespace {

// Entries beyond these are not a program package.
constexpr zip_uint64_t kEntryLimit = 1ull << 30;
constexpr zip_int64_t kEntriesLimit = 10000;

// Owns the libzip handle for the length of a scope. Closing by zip_discard suits an archive that
// is only read, since nothing is to be written back. Copying is disabled because two owners would
// free the handle twice.
class Archive {
public:
    Archive() = default;
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;
    ~Archive() {
        if (zip_)
            zip_discard(zip_);
    }
    Status Open(const QString& path) {
        int code = 0;
        zip_ = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
        if (zip_)
            return Status::Ok();
        // There is no archive handle to ask after a failed open, so the message is built from the
        // bare code; the error object needs its own cleanup.
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        const QString reason = QStringLiteral("the package cannot be read: %1")
                                   .arg(QString::fromUtf8(zip_error_strerror(&error)));
        zip_error_fini(&error);
        return Status::Error(path, reason);
    }
    zip_t* get() const { return zip_; }

private:
    zip_t* zip_ = nullptr;
};

// Accepts only relative names made of ordinary parts. Empty parts are refused along with "." and
// "..", so "a//b" and "a/" fail, while "a/..b" passes because its last part is merely a name with
// dots.
bool SafeName(const QString& name) {
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
        name.contains(QLatin1Char(':')) || name.contains(QChar(0)))
        return false;
    for (const QString& part : name.split(QLatin1Char('/'))) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
    }
    return true;
}

// The Unix mode an entry carries (0 when it carries none).
mode_t EntryMode(zip_t* zip, zip_uint64_t index) {
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(zip, index, 0, &system, &attributes) != 0 ||
        system != ZIP_OPSYS_UNIX)
        return 0;
    // The upper 16 bits hold the Unix mode: attributes of 0x81ED0000 give 0x81ED, octal 100755, a
    // regular file that may be executed.
    return static_cast<mode_t>(attributes >> 16);
}

// A vetted file of the package. The index is its position in the archive, which differs from its
// position in the list as soon as a folder entry has been skipped.
struct Entry {
    zip_uint64_t index;
    QString name;
    zip_uint64_t size;
    mode_t mode;
};

// One bad entry refuses the whole package, which is why all entries are checked before any is
// unpacked.
Result<std::vector<Entry>> CheckedEntries(const Archive& archive, const QString& package) {
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    if (count < 0 || count > kEntriesLimit)
        return Status::Error(package, QStringLiteral("not a program package (%1 entries)").arg(count));
    std::vector<Entry> entries;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(i), 0, &st) != 0)
            return Status::Error(package, QString::fromUtf8(zip_strerror(archive.get())));
        QString name = QString::fromUtf8(st.name);
        // The name is cut at a tab before the tests below, so the name that is checked is exactly
        // the one later used for the file.
        if (const qsizetype tab = name.indexOf(QLatin1Char('\t')); tab >= 0)
            name.truncate(tab);
        // Has to come before the mode test, since a folder's mode is not that of a regular file
        // and would refuse the package.
        if (name.endsWith(QLatin1Char('/')))
            continue;  // a folder: made with the files in it
        const mode_t mode = EntryMode(archive.get(), static_cast<zip_uint64_t>(i));
        if (!SafeName(name))
            return Status::Error(package, QStringLiteral("the entry \"%1\" names a place outside the program "
                                                         "folder; nothing is installed")
                                              .arg(name));
        // A mode of 0 means the archive carries no Unix mode, and the entry is then taken as a
        // regular file.
        if (mode != 0 && !S_ISREG(mode))
            return Status::Error(package,
                                 QStringLiteral("the entry \"%1\" is a link or a special file; nothing is "
                                                "installed")
                                     .arg(name));
        if (st.size > kEntryLimit)
            return Status::Error(package, QStringLiteral("the entry \"%1\" is too large").arg(name));
        entries.push_back({static_cast<zip_uint64_t>(i), name, st.size, mode});
    }
    return entries;
}

// Writes one entry to target, creating its folder, and leaves a partial file behind on failure;
// the caller's temporary folder takes that away.
Status Unpack(const Archive& archive, const Entry& entry, const QString& target, const QString& package) {
    if (!QDir().mkpath(QFileInfo(target).path()))
        return Status::Error(target, QStringLiteral("the folder cannot be created"));
    zip_file_t* in = zip_fopen_index(archive.get(), entry.index, 0);
    if (!in)
        return Status::Error(package, QStringLiteral("%1: %2").arg(
                                          entry.name, QString::fromUtf8(zip_strerror(archive.get()))));
    QFile out(target);
    Status status;
    if (!out.open(QIODevice::WriteOnly)) {
        status = Status::Error(target, out.errorString());
    } else {
        QByteArray block(1 << 16, Qt::Uninitialized);
        zip_uint64_t total = 0;
        // Runs until the entry ends or an error sets status; zip_fread returns 0 at the end and a
        // negative number on failure.
        while (status.ok()) {
            const zip_int64_t n = zip_fread(in, block.data(), static_cast<zip_uint64_t>(block.size()));
            if (n < 0)
                status = Status::Error(package, QStringLiteral("%1: %2").arg(
                                                    entry.name, QString::fromUtf8(zip_file_strerror(in))));
            else if (n == 0)
                break;
            else if (out.write(block.constData(), n) != n)
                status = Status::Error(target, out.errorString());
            else
                total += static_cast<zip_uint64_t>(n);
        }
        // Compares what was unpacked with the size the archive declares, the same size that was
        // held against the limit.
        if (status.ok() && total != entry.size)
            status = Status::Error(package,
                                   QStringLiteral("%1: the entry is shorter than it says").arg(entry.name));
        // The flush hands QFile's buffer to the system first, since fsync can only force out what
        // the system already has.
        if (status.ok() && (!out.flush() || fsync(out.handle()) != 0))
            status = Status::Error(target, out.errorString());
        out.close();
    }
    zip_fclose(in);
    return status;
}

}  // namespace

Result<QStringList> PackageEntries(const QString& package) {
    Archive archive;
    if (Status opened = archive.Open(package); !opened)
        return opened;
    const auto entries = CheckedEntries(archive, package);
    if (!entries)
        return entries.status();
    QStringList names;
    for (const Entry& e : *entries)
        names << e.name;
    return names;
}

Result<InstallOutcome> InstallPackage(const QString& package, const QByteArray& publicKey,
                                      const QString& stagingFolder, const QString& programFolder,
                                      const QString& updaterName) {
    // Comes before the archive is opened, so no entry of an unverified package is ever parsed.
    if (Status verified = VerifySignedFile(package, publicKey); !verified)
        return verified;
    Archive archive;
    if (Status opened = archive.Open(package); !opened)
        return opened;
    const auto entries = CheckedEntries(archive, package);
    if (!entries)
        return entries.status();
    if (!QDir().mkpath(stagingFolder))
        return Status::Error(stagingFolder, QStringLiteral("the folder cannot be created"));
    // Removed with its contents when the function returns, on success and on every error.
    QTemporaryDir staging(QDir(stagingFolder).filePath(QStringLiteral("unpacked-XXXXXX")));
    if (!staging.isValid())
        return Status::Error(stagingFolder, staging.errorString());

    // Every entry unpacked whole first; then each is copied beside its target under a hidden name,
    // and only when every copy is there do the renames put them in place.
    for (const Entry& e : *entries) {
        if (Status unpacked = Unpack(archive, e, staging.filePath(e.name), package); !unpacked)
            return unpacked;
    }
    const QDir program(programFolder);
    std::vector<std::pair<QString, QString>> moves;  // beside the target → target
    // Deletes the copies made so far; up to the first rename this is all it takes to restore the
    // program folder.
    auto discard = [&moves] {
        for (const auto& [beside, target] : moves)
            QFile::remove(beside);
    };
    for (const Entry& e : *entries) {
        const QString target = program.filePath(e.name);
        const QFileInfo info(target);
        // The copy sits in the target's own folder, "bin/app" as "bin/.app.new", so the rename
        // stays within one file system and does not turn into a copy.
        const QString beside =
            info.dir().filePath(QLatin1Char('.') + info.fileName() + QStringLiteral(".new"));
        // QFile::copy refuses to overwrite, so a copy left by an interrupted run would otherwise
        // block this one.
        QFile::remove(beside);
        if (!QDir().mkpath(info.path()) || !QFile::copy(staging.filePath(e.name), beside)) {
            discard();
            return Status::Error(
                target, QStringLiteral("the new file cannot be written beside it; nothing was replaced"));
        }
        // Recorded before the permissions are set, so that discard also removes this copy if that
        // step fails.
        moves.emplace_back(beside, target);
        // A file being replaced passes on its permissions and a new one starts at 0644. An entry
        // marked executable for its owner adds the execute bits, making 0644 into 0755; an
        // unmarked one takes none away.
        QFileDevice::Permissions permissions = info.exists()
                                                   ? QFile::permissions(target)
                                                   : QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                         QFileDevice::ReadGroup | QFileDevice::ReadOther;
        if (e.mode & S_IXUSR)
            permissions |=
                QFileDevice::ExeOwner | QFileDevice::ExeUser | QFileDevice::ExeGroup | QFileDevice::ExeOther;
        if (!QFile::setPermissions(beside, permissions)) {
            discard();
            return Status::Error(beside,
                                 QStringLiteral("its permissions cannot be set; nothing was replaced"));
        }
    }
    InstallOutcome outcome;
    // Each entry added exactly one move, in order, so the same index fits both lists.
    for (std::size_t i = 0; i < moves.size(); ++i) {
        const auto& [beside, target] = moves[i];
        const QString& name = (*entries)[i].name;
        // The rename swaps the file in one step, and a program still running from the old file
        // keeps it open. A failure does not stop the loop: the other files are still put in place,
        // and replaced and failed tell them apart.
        if (std::rename(QFile::encodeName(beside).constData(), QFile::encodeName(target).constData()) == 0) {
            outcome.replaced << name;
        } else {
            outcome.failed << QStringLiteral("%1: %2").arg(name,
                                                           QString::fromLocal8Bit(std::strerror(errno)));
            QFile::remove(beside);
        }
        if (name.compare(updaterName, Qt::CaseInsensitive) == 0)
            outcome.replacesUpdater = true;
    }
    return outcome;
}

}  // namespace torvane::update
