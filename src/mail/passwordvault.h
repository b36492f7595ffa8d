// Keeping the mail account passwords out of the clear.
//
// A password is stored (under the setting yhSMailPass, or under MailPass and OwnMailPass of
// deployment.ini) in one of three forms:
//
//   "torvane-keyring:<entry>"     the password is the entry <entry> of the system keyring;
//   "torvane-sealed:v1:<base64>"  the password enciphered with ChaCha20-Poly1305 under the
//                                 installation's key file (a nonce, the cipher text and the tag,
//                                 base64url), where no keyring runs (a headless machine, CI);
//   anything else                 clear text left by an older installation: still read, and
//                                 stored in a protected form at the next save.
//
// The key file ("mail.key" in the data folder) holds 32 random bytes, mode 0600; it is created on
// the first save that needs it and never by reading. Losing it loses the passwords sealed with it
// (they have to be typed again); it is never replaced behind the user's back.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace torvane {

// A keyring of named secrets. The system one is SystemKeyring(); tests use their own.
class Keyring {
public:
    enum class Status {
        Ok,
        NotFound,     // no such entry
        Unavailable,  // no keyring runs here
        Failed,       // the keyring refused or failed; see error
    };
    struct Answer {
        Status status = Status::Failed;
        std::string secret;  // Read: the entry's secret
        std::string error;   // why, when status is not Ok
    };
    virtual ~Keyring() = default;
    virtual Answer Write(const std::string& entry, const std::string& secret) = 0;
    virtual Answer Read(const std::string& entry) = 0;
    virtual Answer Remove(const std::string& entry) = 0;
};

// The system keyring (the Secret Service or KWallet, through QtKeychain), entries under the
// service "torvane". Each call waits for the keyring's answer on a local event loop of the calling
// thread (a keyring may ask the user to unlock it), at most 60 seconds. Null when the environment
// variable TORVANE_KEYRING is "off": an installation that wants its passwords in the key file
// without asking a keyring (and tests, which must not touch the user's keyring) set it.
std::unique_ptr<Keyring> SystemKeyring();

// What saving a password gave.
struct SealedPassword {
    bool ok = false;
    std::string stored;  // the protected form to store under the setting
    bool inKeyring = false;
    std::string note;   // why the key file was used although a keyring was given; empty otherwise
    std::string error;  // why nothing could be stored (ok false)
};

// What reading a stored password gave.
struct OpenedPassword {
    bool ok = false;
    std::string password;
    bool wasClear = false;  // the stored value was clear text of an older installation
    std::string error;      // why the password cannot be read (ok false)
};

class PasswordVault {
public:
    static constexpr char kKeyFileName[] = "mail.key";
    static constexpr char kKeyringPrefix[] = "torvane-keyring:";
    static constexpr char kSealedPrefix[] = "torvane-sealed:v1:";

    // keyring may be null (the key file alone); keyFile is the path of the installation's key file.
    PasswordVault(Keyring* keyring, std::string keyFile);

    // The protected form of the password. The keyring is tried first; when it is missing or fails
    // the password is sealed with the key file (created when missing). label names the setting
    // ("yhSMailPass"); a keyring entry is the label and a random suffix, and a previous value that
    // names an entry has that entry overwritten (or removed, when the key file is used instead).
    // An empty password is stored empty.
    SealedPassword Seal(std::string_view password, std::string_view label, std::string_view previous = {});

    // The password of a stored value in any of the three forms.
    OpenedPassword Open(std::string_view stored);

    // True for the keyring and the sealed forms (and the empty value, which needs no protection).
    static bool IsProtected(std::string_view stored);

private:
    Keyring* keyring_;
    std::string keyFile_;
};

}  // namespace torvane
