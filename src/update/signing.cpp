/*
 * Signs files with Ed25519 through Nettle and checks such signatures. Signer and verifier must
 * build the same message: FileDigest reduces a file to its 64-byte SHA-512, and those bytes, not
 * the file itself, are what Ed25519 signs, so a change to the digest on one side breaks every
 * signature. Keys and signatures on disk pass through ReadBase64File, which fixes the decoded
 * length, and through WriteWhole. GenerateSigningKey comes first: SignFile reads the seed it
 * stored, and VerifyFile takes the public key it returned, once PublicKeyFromBase64 has decoded
 * it. No state is kept between calls.
 */
#include "update/signing.h"

#include <nettle/eddsa.h>
#include <nettle/sha2.h>
#include <sys/random.h>

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace torvane::update {
namespace {

// Ample for the texts read here: 32 key bytes make 44 base64 characters and 64 signature bytes
// make 88.
constexpr qint64 kKeyFileLimit = 4096;

// The SHA-512 digest of a file's bytes, read in blocks.
Result<QByteArray> FileDigest(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Status::Error(path, file.errorString());
    sha512_ctx ctx;
    sha512_init(&ctx);
    QByteArray block(1 << 16, Qt::Uninitialized);
    while (true) {
        const qint64 n = file.read(block.data(), block.size());
        // The negative count must be caught before the cast to size_t below, which would turn it
        // into a huge length.
        if (n < 0)
            return Status::Error(path, file.errorString());
        if (n == 0)
            break;
        sha512_update(&ctx, static_cast<size_t>(n), reinterpret_cast<const uint8_t*>(block.constData()));
    }
    QByteArray digest(SHA512_DIGEST_SIZE, '\0');
    sha512_digest(&ctx, SHA512_DIGEST_SIZE, reinterpret_cast<uint8_t*>(digest.data()));
    return digest;
}

// Base64 text of a small file (a key or a signature) decoded to exactly size bytes.
Result<QByteArray> ReadBase64File(const QString& path, qsizetype size, const char* what) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Status::Error(path, file.errorString());
    // Caps the memory used, whatever the size of the file. The trim drops the newline that
    // WriteWhole's callers append, which the strict decoder would refuse.
    const QByteArray text = file.read(kKeyFileLimit + 1).trimmed();
    if (file.error() != QFileDevice::NoError)
        return Status::Error(path, file.errorString());
    const auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    // Nettle takes bare pointers without lengths, so a shorter value would make it read past the
    // end of the buffer.
    if (!decoded || decoded.decoded.size() != size)
        return Status::Error(path, QStringLiteral("not %1").arg(QLatin1String(what)));
    return decoded.decoded;
}

// QSaveFile writes to a temporary file and renames it over path in commit(); each early return
// drops that file and leaves the old one alone. The permissions are set before the first byte is
// written, so a private key is not exposed in between.
Status WriteWhole(const QString& path, const QByteArray& bytes, QFileDevice::Permissions permissions) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return Status::Error(path, file.errorString());
    if (!file.setPermissions(permissions))
        return Status::Error(path, file.errorString());
    if (file.write(bytes) != bytes.size() || !file.commit())
        return Status::Error(path, file.errorString());
    return Status::Ok();
}

}  // namespace

Result<QString> GenerateSigningKey(const QString& folder) {
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return Status::Error(folder, QStringLiteral("the folder cannot be created"));
    const QString path = QDir(folder).filePath(QLatin1String(kSigningKeyFile));
    // A new seed has another public key, so files signed with it would fail wherever the old
    // public key is configured.
    if (QFile::exists(path))
        return Status::Error(path, QStringLiteral("a signing key is there already; it is not replaced"));
    QByteArray seed(ED25519_KEY_SIZE, '\0');
    // Compares with the full count, so that both an error (-1) and a short read are refused and no
    // seed keeps leftover zero bytes.
    if (getrandom(seed.data(), static_cast<size_t>(seed.size()), 0) != seed.size())
        return Status::Error(path, QStringLiteral("no random bytes for a key"));
    QByteArray publicKey(ED25519_KEY_SIZE, '\0');
    ed25519_sha512_public_key(reinterpret_cast<uint8_t*>(publicKey.data()),
                              reinterpret_cast<const uint8_t*>(seed.constData()));
    if (Status written =
            WriteWhole(path, seed.toBase64() + '\n', QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        !written)
        return written;
    return QString::fromLatin1(publicKey.toBase64());
}

Result<QString> SignFile(const QString& file, const QString& keyFile) {
    const auto seed = ReadBase64File(keyFile, ED25519_KEY_SIZE, "a signing key");
    if (!seed)
        return seed.status();
    const auto digest = FileDigest(file);
    if (!digest)
        return digest.status();
    const auto* priv = reinterpret_cast<const uint8_t*>(seed->constData());
    uint8_t pub[ED25519_KEY_SIZE];
    // The key file holds only the seed; signing also needs the public key that belongs to it, so
    // it is derived again here.
    ed25519_sha512_public_key(pub, priv);
    QByteArray signature(ED25519_SIGNATURE_SIZE, '\0');
    ed25519_sha512_sign(pub, priv, static_cast<size_t>(digest->size()),
                        reinterpret_cast<const uint8_t*>(digest->constData()),
                        reinterpret_cast<uint8_t*>(signature.data()));
    const QString signatureFile = file + QStringLiteral(".sig");
    if (Status written = WriteWhole(signatureFile, signature.toBase64() + '\n',
                                    QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                        QFileDevice::ReadGroup | QFileDevice::ReadOther);
        !written)
        return written;
    return signatureFile;
}

Result<QByteArray> PublicKeyFromBase64(const QString& text) {
    const auto decoded =
        QByteArray::fromBase64Encoding(text.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != ED25519_KEY_SIZE)
        return Status::Error(QString(), QStringLiteral("the update public key is not a base64 Ed25519 key"));
    return decoded.decoded;
}

Status VerifyFile(const QString& file, const QString& signatureFile, const QByteArray& publicKey) {
    // Checked first because Nettle reads 32 bytes from the pointer; an empty key, the case of no
    // key being set, stops here too.
    if (publicKey.size() != ED25519_KEY_SIZE)
        return Status::Error(file, QStringLiteral("no update public key is set, so nothing can be verified"));
    if (!QFile::exists(signatureFile))
        return Status::Error(file, QStringLiteral("the file is not signed (no %1)").arg(signatureFile));
    const auto signature = ReadBase64File(signatureFile, ED25519_SIGNATURE_SIZE, "a signature");
    if (!signature)
        return signature.status();
    const auto digest = FileDigest(file);
    if (!digest)
        return digest.status();
    const int valid = ed25519_sha512_verify(reinterpret_cast<const uint8_t*>(publicKey.constData()),
                                            static_cast<size_t>(digest->size()),
                                            reinterpret_cast<const uint8_t*>(digest->constData()),
                                            reinterpret_cast<const uint8_t*>(signature->constData()));
    if (!valid)
        return Status::Error(file,
                             QStringLiteral("the signature does not verify: the file was changed or signed "
                                            "with another key"));
    return Status::Ok();
}

// The suffix must stay the one SignFile writes.
Status VerifySignedFile(const QString& file, const QByteArray& publicKey) {
    return VerifyFile(file, file + QStringLiteral(".sig"), publicKey);
}

}  // namespace torvane::update
