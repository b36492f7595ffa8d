// The mail side of an application context: the account settings over the settings store of the
// data folder, the password vault (the system keyring, or the key file of the data folder), and
// the installation's preset accounts. The send window, the account dialog and torvane-cli mail
// build one on the context they work on.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "mail/mailaccount.h"
#include "mail/passwordvault.h"
#include "store/appcontext.h"

namespace torvane {

class SettingsStore;

// MailSettingsStore over the settings store (table XTCS of cominfo.jdb). A value the store could
// not read or write comes back with the file and the reason. (The store writes settings with
// secure_delete on, so a clear-text password replaced by its protected form leaves no copy in the
// file.)
class StoredMailSettings final : public MailSettingsStore {
public:
    explicit StoredMailSettings(SettingsStore& store) : store_(store) {}
    Value Read(std::string_view name) override;
    bool Write(std::string_view name, std::string_view value, std::string* error) override;

private:
    SettingsStore& store_;
};

class MailContext {
public:
    // With the system keyring (none while TORVANE_KEYRING is "off": the key file alone).
    explicit MailContext(AppContext& app);
    // With the given keyring; null for the key file alone.
    MailContext(AppContext& app, std::unique_ptr<Keyring> keyring);

    MailSettingsStore& settings() { return settings_; }
    PasswordVault& vault() { return vault_; }
    // The preset accounts of the deployment settings.
    const MailPresets& presets() const { return presets_; }

private:
    StoredMailSettings settings_;
    std::unique_ptr<Keyring> keyring_;
    PasswordVault vault_;
    MailPresets presets_;
};

// The start-up step every program runs right after AppContext::Start: ProtectStoredPasswords on
// the context's settings and data folder, then the context reads the rewritten deployment file.
// A failure goes to the log and to show (the message a program shows, with the reason); the
// program goes on: the passwords it could not protect stay readable as they were, and the next
// start tries again. Where a password went (the key file in place of an unavailable keyring) is
// logged.
ProtectResult ProtectPasswordsAtStart(AppContext& app, const MessageSink& show,
                                      std::unique_ptr<Keyring> keyring = SystemKeyring());

}  // namespace torvane
