/*
 * Turns a password into the text kept in the settings and back. Seal prefers the system keyring,
 * storing only a reference to an entry, and otherwise encrypts the password with ChaCha20-Poly1305
 * under a key file that it creates when there is none. Open goes by the prefix of the stored text,
 * and text with neither prefix is taken as a clear password and flagged. SealWithKey and
 * OpenWithKey must agree on one layout, nonce, ciphertext, tag, and on the associated data, or
 * stored passwords stop opening.
 */
#include "mail/passwordvault.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nettle/chacha-poly1305.h>
#include <nettle/memops.h>

#include <array>
#include <cerrno>
#include <cstring>

#include <QByteArray>

namespace torvane {
namespace {

constexpr std::size_t kKeySize = CHACHA_POLY1305_KEY_SIZE;
constexpr std::size_t kNonceSize = CHACHA_POLY1305_NONCE_SIZE;
constexpr std::size_t kTagSize = CHACHA_POLY1305_DIGEST_SIZE;
// Bound into every tag, so that a sealed value of another purpose does not open as a password.
constexpr std::string_view kAssociatedData = "torvane mail password";

using Key = std::array<std::uint8_t, kKeySize>;

// Wipes the key when it goes out of scope.
struct KeyHolder {
    Key key{};
    // explicit_bzero is used because a plain memset on an object about to die may be optimized
    // away.
    ~KeyHolder() { explicit_bzero(key.data(), key.size()); }
};

std::string ErrnoText(int error) {
    return std::strerror(error);
}

bool RandomBytes(std::uint8_t* out, std::size_t size, std::string* error) {
    while (size > 0) {
        // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
        // goes on until the buffer is full. On failure the buffer may be partly filled and must
        // not be used.
        const ssize_t n = getrandom(out, size, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            *error = "no random bytes from the system: " + ErrnoText(errno);
            return false;
        }
        out += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
    // substr stops at the end of the text, so a text shorter than the prefix simply compares
    // unequal.
    return text.substr(0, prefix.size()) == prefix;
}

// Reads the key file. *missing is set when there is none (and false returned without an error).
bool ReadKeyFile(const std::string& path, Key* key, bool* missing, std::string* error) {
    *missing = false;
    // O_NOFOLLOW makes a symbolic link at this path an error. That error is not ENOENT, so it is
    // not reported as a missing file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        // Only this case lets Seal create a key. Any other failure is an error, because replacing
        // an existing key would leave the passwords sealed with it unreadable.
        if (errno == ENOENT) {
            *missing = true;
            return false;
        }
        *error = path + ": " + ErrnoText(errno);
        return false;
    }
    struct stat st {};
    // The checks go through the open descriptor, so they apply to the very file that is read
    // below, even if the path is changed meanwhile.
    bool ok = ::fstat(fd, &st) == 0;
    if (!ok) {
        *error = path + ": " + ErrnoText(errno);
    } else if (!S_ISREG(st.st_mode) || st.st_size != static_cast<off_t>(kKeySize)) {
        *error = path + ": not a key file (" + std::to_string(kKeySize) + " bytes expected)";
        ok = false;
    } else if ((st.st_mode & 077) != 0 && ::fchmod(fd, 0600) != 0) {
        // The key is only as private as its file: one that others may read is made private first.
        *error = path + ": cannot make the key file private: " + ErrnoText(errno);
        ok = false;
    }
    std::size_t got = 0;
    while (ok && got < kKeySize) {
        // A read may return part of the key, so got tracks the position. End of file before
        // kKeySize bytes is an error, never a shorter key.
        const ssize_t n = ::read(fd, key->data() + got, kKeySize - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            *error = path + ": " + (n < 0 ? ErrnoText(errno) : std::string("the key file is short"));
            ok = false;
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return ok;
}

bool WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        // A write of zero bytes counts as failure, which keeps the loop from running forever.
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Creates the key file with fresh random bytes. It is written whole under a temporary name and
// linked into place, so no process ever reads a partial key; when another process linked its key
// first, that key is the one used.
bool CreateKeyFile(const std::string& path, Key* key, std::string* error) {
    if (!RandomBytes(key->data(), key->size(), error))
        return false;
    // The temporary file sits beside the key file because link cannot cross file systems. mkostemp
    // replaces the X's in tmp with the name it chose.
    std::string tmp = path + ".XXXXXX";
    const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);  // mode 0600
    if (fd < 0) {
        *error = path + ": cannot create the key file: " + ErrnoText(errno);
        return false;
    }
    // The data is flushed to disk before the file gets its final name, so a crash should not leave
    // an empty or partial key under it.
    const bool written = WriteAll(fd, key->data(), key->size()) && ::fsync(fd) == 0;
    // Saved at once, as close may overwrite errno.
    const int writeErrno = errno;
    // close stands first in the condition so that it runs whether or not the write succeeded. Its
    // own failure counts too, since a write error can surface there.
    if (::close(fd) != 0 || !written) {
        *error = path + ": cannot write the key file: " + ErrnoText(written ? errno : writeErrno);
        ::unlink(tmp.c_str());
        return false;
    }
    // link fails with EEXIST when the name is taken, where rename would silently replace the other
    // process's key.
    const bool linked = ::link(tmp.c_str(), path.c_str()) == 0;
    const int linkErrno = errno;
    ::unlink(tmp.c_str());
    if (linked)
        return true;
    if (linkErrno != EEXIST) {
        *error = path + ": cannot create the key file: " + ErrnoText(linkErrno);
        return false;
    }
    bool missing = false;
    // Another process was first: its key overwrites the random one in *key, so both seal with the
    // same key.
    return ReadKeyFile(path, key, &missing, error);
}

std::string SealWithKey(const Key& key, std::string_view password, std::string* error) {
    std::array<std::uint8_t, kNonceSize> nonce{};
    // Each call draws a fresh nonce, since reusing one under the same key would break the cipher.
    // The same password therefore gives a different text each time. An empty return means failure;
    // a sealed text is never empty.
    if (!RandomBytes(nonce.data(), nonce.size(), error))
        return {};
    // The nonce takes 12 bytes and the tag 16, so an 8-byte password gives a blob of 36 bytes, or
    // 48 base64 characters.
    std::string blob(kNonceSize + password.size() + kTagSize, '\0');
    auto* out = reinterpret_cast<std::uint8_t*>(blob.data());
    std::memcpy(out, nonce.data(), kNonceSize);
    chacha_poly1305_ctx ctx;
    chacha_poly1305_set_key(&ctx, key.data());
    chacha_poly1305_set_nonce(&ctx, nonce.data());
    // The associated data has to go in before the encryption, and the digest is taken last, once
    // all the data has passed through.
    chacha_poly1305_update(&ctx, kAssociatedData.size(),
                           reinterpret_cast<const std::uint8_t*>(kAssociatedData.data()));
    chacha_poly1305_encrypt(&ctx, password.size(), out + kNonceSize,
                            reinterpret_cast<const std::uint8_t*>(password.data()));
    chacha_poly1305_digest(&ctx, kTagSize, out + kNonceSize + password.size());
    explicit_bzero(&ctx, sizeof ctx);
    const QByteArray text = QByteArray(blob.data(), static_cast<qsizetype>(blob.size()))
                                .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    return PasswordVault::kSealedPrefix + text.toStdString();
}

bool OpenWithKey(const Key& key, std::string_view sealed, std::string* password) {
    // The caller must have checked the prefix, as Open does; it is cut off here by length alone.
    const std::string_view text = sealed.substr(std::strlen(PasswordVault::kSealedPrefix));
    const auto decoded = QByteArray::fromBase64Encoding(
        QByteArray(text.data(), static_cast<qsizetype>(text.size())),
        QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    // The length computed below is unsigned, so a blob too short for nonce and tag must stop here.
    // One of exactly that size holds an empty password.
    if (!decoded || decoded.decoded.size() < static_cast<qsizetype>(kNonceSize + kTagSize))
        return false;
    const auto* in = reinterpret_cast<const std::uint8_t*>(decoded.decoded.constData());
    const std::size_t length = static_cast<std::size_t>(decoded.decoded.size()) - kNonceSize - kTagSize;
    std::string clear(length, '\0');
    chacha_poly1305_ctx ctx;
    chacha_poly1305_set_key(&ctx, key.data());
    chacha_poly1305_set_nonce(&ctx, in);
    chacha_poly1305_update(&ctx, kAssociatedData.size(),
                           reinterpret_cast<const std::uint8_t*>(kAssociatedData.data()));
    chacha_poly1305_decrypt(&ctx, length, reinterpret_cast<std::uint8_t*>(clear.data()), in + kNonceSize);
    std::array<std::uint8_t, kTagSize> tag{};
    chacha_poly1305_digest(&ctx, kTagSize, tag.data());
    explicit_bzero(&ctx, sizeof ctx);
    // The comparison takes the same time wherever the tags differ. *password is set only after
    // they match; otherwise the decrypted bytes are wiped and the caller's string stays as it was.
    if (!nettle_memeql_sec(tag.data(), in + kNonceSize + length, kTagSize)) {
        explicit_bzero(clear.data(), clear.size());
        return false;
    }
    *password = std::move(clear);
    return true;
}

// Eight random bytes give 16 hex digits, 0x3f becoming "3f". An empty result means no random bytes
// were to be had.
std::string RandomSuffix(std::string* error) {
    std::array<std::uint8_t, 8> bytes{};
    if (!RandomBytes(bytes.data(), bytes.size(), error))
        return {};
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (std::uint8_t b : bytes) {
        out += kHex[b >> 4];
        out += kHex[b & 0xF];
    }
    return out;
}

}  // namespace

PasswordVault::PasswordVault(Keyring* keyring, std::string keyFile)
    : keyring_(keyring), keyFile_(std::move(keyFile)) {}

bool PasswordVault::IsProtected(std::string_view stored) {
    // An empty value counts as protected because it holds nothing to hide. Only the prefix is
    // looked at; whether the value still opens is for Open to find out.
    return stored.empty() || StartsWith(stored, kKeyringPrefix) || StartsWith(stored, kSealedPrefix);
}

SealedPassword PasswordVault::Seal(std::string_view password, std::string_view label,
                                   std::string_view previous) {
    SealedPassword result;
    // Stays empty when the previous value was sealed, clear or absent, and then there is no
    // keyring entry to reuse or remove.
    const std::string previousEntry = StartsWith(previous, kKeyringPrefix)
                                          ? std::string(previous.substr(std::strlen(kKeyringPrefix)))
                                          : std::string();
    // Clearing a password needs neither key nor entry. A failed removal of the old entry is only
    // noted, and the call still succeeds.
    if (password.empty()) {
        result.ok = true;
        if (keyring_ && !previousEntry.empty()) {
            const Keyring::Answer removed = keyring_->Remove(previousEntry);
            if (removed.status != Keyring::Status::Ok && removed.status != Keyring::Status::NotFound)
                result.note = "the old keyring entry could not be removed: " + removed.error;
        }
        return result;
    }
    if (keyring_) {
        // The previous entry is overwritten under its own name, so repeated saves do not pile up
        // entries. A new one is named label, "-" and the random suffix.
        std::string entry = previousEntry;
        if (entry.empty()) {
            const std::string suffix = RandomSuffix(&result.error);
            if (suffix.empty())
                return result;
            entry = std::string(label) + "-" + suffix;
        }
        const Keyring::Answer written = keyring_->Write(entry, std::string(password));
        if (written.status == Keyring::Status::Ok) {
            result.ok = true;
            result.inKeyring = true;
            result.stored = kKeyringPrefix + entry;
            return result;
        }
        // Not an error: control goes on to the key file, and the note tells the caller where the
        // password went.
        result.note = "the system keyring is not available (" + written.error + "); the key file is used";
    }
    KeyHolder key;
    bool missing = false;
    if (!ReadKeyFile(keyFile_, &key.key, &missing, &result.error)) {
        // A key file is created only when none exists. If it exists but cannot be used, the call
        // ends with the error from ReadKeyFile.
        if (!missing || !CreateKeyFile(keyFile_, &key.key, &result.error))
            return result;
    }
    result.stored = SealWithKey(key.key, password, &result.error);
    if (result.stored.empty())
        return result;
    result.ok = true;
    // Reached only once the password is sealed, so a failure above leaves the old entry in place.
    if (keyring_ && !previousEntry.empty()) {
        const Keyring::Answer removed = keyring_->Remove(previousEntry);
        if (removed.status != Keyring::Status::Ok && removed.status != Keyring::Status::NotFound)
            result.note += "; the old keyring entry could not be removed: " + removed.error;
    }
    return result;
}

OpenedPassword PasswordVault::Open(std::string_view stored) {
    OpenedPassword result;
    if (StartsWith(stored, kKeyringPrefix)) {
        const std::string entry(stored.substr(std::strlen(kKeyringPrefix)));
        // The reference alone cannot give the password back, so without a keyring there is no
        // fallback to the key file.
        if (!keyring_) {
            result.error = "the password is kept in the system keyring, which is not in use here";
            return result;
        }
        const Keyring::Answer read = keyring_->Read(entry);
        if (read.status != Keyring::Status::Ok) {
            result.error = read.status == Keyring::Status::NotFound
                               ? "the system keyring has no entry " + entry + "; type the password again"
                               : "the system keyring did not give the password: " + read.error;
            return result;
        }
        result.ok = true;
        result.password = read.secret;
        return result;
    }
    if (StartsWith(stored, kSealedPrefix)) {
        KeyHolder key;
        bool missing = false;
        if (!ReadKeyFile(keyFile_, &key.key, &missing, &result.error)) {
            // ReadKeyFile leaves the error text alone for a missing file, so it is written here.
            // No key is created, as a new one could not open an old value.
            if (missing)
                result.error = keyFile_ + ": the key file is missing; type the password again";
            return result;
        }
        if (!OpenWithKey(key.key, stored, &result.password)) {
            result.error = "the stored password does not open with the key file " + keyFile_ +
                           " (it was sealed with another key); type the password again";
            return result;
        }
        result.ok = true;
        return result;
    }
    // Text with neither prefix is returned as it stands. wasClear tells the caller that it was
    // unprotected; an empty value gives an empty password without that flag.
    result.ok = true;
    result.password = std::string(stored);
    result.wasClear = !stored.empty();
    return result;
}

}  // namespace torvane
