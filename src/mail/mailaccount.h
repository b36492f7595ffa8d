// The sending account: what the account dialog "邮件发送设置" shows and stores, the account a mail
// goes out with, and moving passwords left in the clear into a protected form.
//
// Settings are read and written through MailSettingsStore, a store of named text values: the
// settings store of the data folder stands behind it (StoredMailSettings in mailcontext.h); tests
// use a map.
#pragma once

#include <string>
#include <string_view>

#include <QString>

#include "mail/passwordvault.h"

namespace torvane {

struct DeploymentSettings;

// Named text values of the settings store.
class MailSettingsStore {
public:
    struct Value {
        bool ok = true;        // false: the store could not be read (error says why)
        bool present = false;  // a value is stored under the name
        std::string text;
        std::string error;
    };
    virtual ~MailSettingsStore() = default;
    virtual Value Read(std::string_view name) = 0;
    // Inserts or replaces the value; false and the reason when it was not stored.
    virtual bool Write(std::string_view name, std::string_view value, std::string* error) = 0;
};

// The settings of the account.
inline constexpr char kMailTypeKey[] = "yhSMailType";  // "0": the default account; else own
inline constexpr char kMailHostKey[] = "yhSMailHost";  // "host" or "host:port"
inline constexpr char kMailUserKey[] = "yhSMailUser";  // login name and sender address
inline constexpr char kMailPassKey[] = "yhSMailPass";  // the password, protected (passwordvault.h)
// A certificate (PEM file) the own account's server may present besides those the system's
// authorities sign, for a local server with a self-signed certificate; empty by default.
inline constexpr char kMailCertKey[] = "yhSMailCert";
// "1": the password may go over a connection without TLS, to a server that offers none ("允许不加密
// 发送密码"); anything else (the default): it never does, and such a server cannot be logged into.
inline constexpr char kMailPlainKey[] = "yhSMailAllowPlain";

// One SMTP account, its password in the clear (in memory only).
struct MailAccount {
    std::string host;  // "host" or "host:port"
    std::string user;  // login name, also the sender address
    std::string password;
    std::string certificateFile;      // see kMailCertKey
    bool allowPlainPassword = false;  // see kMailPlainKey
};

// A preset account of the installation (deployment.ini), its password as stored there.
struct MailPreset {
    std::string host, user, storedPassword;
    bool configured() const { return !host.empty(); }
};
// The default account (used while yhSMailType is "0") and the second preset, which fills the own
// account's fields while their settings are missing.
struct MailPresets {
    MailPreset defaultAccount;
    MailPreset ownDefaults;
};

// The presets of the deployment settings.
MailPresets PresetsOf(const DeploymentSettings& deployment);

enum class AccountChoice { Default, Own };

// The account dialog's values.
struct AccountForm {
    AccountChoice choice = AccountChoice::Own;
    std::string host, user, password;  // the own account's fields; the password in the clear
    std::string certificateFile;
    bool allowPlainPassword = false;  // for whichever account sends
    // The installation has a default account to offer; without one only the own account is.
    bool defaultAvailable = false;
};

struct AccountFormLoad {
    bool ok = false;
    AccountForm form;
    std::string error;
};
// The form as the dialog opens it: "系统自带的邮箱账号" (Default) when yhSMailType reads "0" (or is
// missing) and the installation has a default account, else the own account; the fields from
// yhSMailHost, yhSMailUser and yhSMailPass, each the second preset's value while missing, and
// yhSMailAllowPlain (off while missing).
AccountFormLoad LoadAccountForm(MailSettingsStore& settings, const MailPresets& presets,
                                PasswordVault& vault);

struct AccountSave {
    bool ok = false;
    std::string note;   // where the password went when not where expected (the key file)
    std::string error;  // the first write that failed
};
// "确定(&Y)": writes yhSMailUser, yhSMailPass (protected), yhSMailHost, yhSMailCert,
// yhSMailAllowPlain ("1" or "0") and yhSMailType ("0" for the default account, "1" for the own one).
// Stops at the first write that fails.
AccountSave SaveAccountForm(MailSettingsStore& settings, PasswordVault& vault, const AccountForm& form);

struct SendingAccount {
    bool ok = false;
    AccountChoice choice = AccountChoice::Own;
    MailAccount account;
    std::string error;
};
// The account a mail goes out with: the default account when the form's choice is Default, else
// the own account's fields; either way with yhSMailAllowPlain.
SendingAccount ResolveSendingAccount(MailSettingsStore& settings, const MailPresets& presets,
                                     PasswordVault& vault);

struct ProtectResult {
    bool ok = false;
    int protectedCount = 0;  // passwords moved out of the clear
    std::string note;
    std::string error;
};
// Run at start: a clear-text yhSMailPass is stored protected, and clear-text MailPass and
// OwnMailPass of the deployment file of the data folder are replaced there by their protected form
// (the file keeps its other lines and is replaced whole, never left half-written). Nothing changes
// when every password is already protected.
ProtectResult ProtectStoredPasswords(MailSettingsStore& settings, PasswordVault& vault,
                                     const QString& dataFolder);

}  // namespace torvane
