/*
 * Turns the stored mail settings and the installation's presets into the dialog's form and the
 * account for sending, and writes the form back. Loading and sending share the same fallbacks and
 * the same choice between default and own account, so the dialog shows what a mail will use.
 * Passwords go through the vault at the edges: opened after reading, sealed before writing.
 * Nothing is cached between calls, so a saved change takes effect at the next one. Results start
 * with ok false and turn true only at the end; until then error holds the reason.
 */
#include "mail/mailaccount.h"

#include <QString>

#include "util/deployment.h"

namespace torvane {
namespace {

// The setting's value, or fallback while none is stored; false and *error when the store fails.
bool ReadOr(MailSettingsStore& settings, const char* name, const std::string& fallback, std::string* value,
            std::string* error) {
    // A value stored as empty text counts as present and is returned as it is; the fallback is for
    // a missing one only. A user who cleared the host does not get the preset back.
    const MailSettingsStore::Value v = settings.Read(name);
    if (!v.ok) {
        *error = std::string(name) + ": " + v.error;
        return false;
    }
    *value = v.present ? v.text : fallback;
    return true;
}

// where is the name of the setting or deployment key the password came from, put before the reason
// so that the message points to the right place.
bool OpenInto(PasswordVault& vault, const std::string& stored, const char* where, std::string* password,
              std::string* error) {
    const OpenedPassword opened = vault.Open(stored);
    if (!opened.ok) {
        *error = std::string(where) + ": " + opened.error;
        return false;
    }
    *password = opened.password;
    return true;
}

// yhSMailAllowPlain: on only when it reads "1".
bool ReadAllowPlain(MailSettingsStore& settings, bool* allow, std::string* error) {
    std::string value;
    if (!ReadOr(settings, kMailPlainKey, "0", &value, error))
        return false;
    *allow = value == "1";
    return true;
}

// Type "0" counts only if the default account has a host; without one the result is Own. Any other
// stored text also means Own.
AccountChoice ChoiceOf(const std::string& type, const MailPresets& presets) {
    return type == "0" && presets.defaultAccount.configured() ? AccountChoice::Default : AccountChoice::Own;
}

}  // namespace

AccountFormLoad LoadAccountForm(MailSettingsStore& settings, const MailPresets& presets,
                                PasswordVault& vault) {
    AccountFormLoad result;
    AccountForm& form = result.form;
    form.defaultAvailable = presets.defaultAccount.configured();
    std::string type, storedPassword;
    // The chain stops at the first read that fails, leaving its message in result.error. The
    // password is still in its stored form here and is opened last.
    if (!ReadOr(settings, kMailTypeKey, "0", &type, &result.error) ||
        !ReadOr(settings, kMailHostKey, presets.ownDefaults.host, &form.host, &result.error) ||
        !ReadOr(settings, kMailUserKey, presets.ownDefaults.user, &form.user, &result.error) ||
        !ReadOr(settings, kMailCertKey, "", &form.certificateFile, &result.error) ||
        !ReadOr(settings, kMailPassKey, presets.ownDefaults.storedPassword, &storedPassword, &result.error) ||
        !ReadAllowPlain(settings, &form.allowPlainPassword, &result.error))
        return result;
    form.choice = ChoiceOf(type, presets);
    result.ok = OpenInto(vault, storedPassword, kMailPassKey, &form.password, &result.error);
    return result;
}

AccountSave SaveAccountForm(MailSettingsStore& settings, PasswordVault& vault, const AccountForm& form) {
    AccountSave result;
    std::string previous;
    // The old stored text is needed for Seal below. Reading and sealing both come before the first
    // write, so a failure in either leaves the settings as they were.
    if (!ReadOr(settings, kMailPassKey, "", &previous, &result.error))
        return result;
    const SealedPassword sealed = vault.Seal(form.password, kMailPassKey, previous);
    if (!sealed.ok) {
        result.error = std::string(kMailPassKey) + ": " + sealed.error;
        return result;
    }
    result.note = sealed.note;
    // Written in this order, with the type last: if an earlier write fails, the stored choice of
    // account has not changed. Values already written stay.
    const std::pair<const char*, std::string> writes[] = {
        {kMailUserKey, form.user},
        {kMailPassKey, sealed.stored},
        {kMailHostKey, form.host},
        {kMailCertKey, form.certificateFile},
        {kMailPlainKey, form.allowPlainPassword ? "1" : "0"},
        {kMailTypeKey, form.choice == AccountChoice::Default ? "0" : "1"},
    };
    for (const auto& [name, value] : writes) {
        std::string error;
        if (!settings.Write(name, value, &error)) {
            result.error = std::string(name) + ": " + error;
            return result;
        }
    }
    result.ok = true;
    return result;
}

SendingAccount ResolveSendingAccount(MailSettingsStore& settings, const MailPresets& presets,
                                     PasswordVault& vault) {
    SendingAccount result;
    std::string type;
    MailAccount& account = result.account;
    // Read before the choice is made because the plain-password setting applies to both accounts.
    if (!ReadOr(settings, kMailTypeKey, "0", &type, &result.error) ||
        !ReadAllowPlain(settings, &account.allowPlainPassword, &result.error))
        return result;
    result.choice = ChoiceOf(type, presets);
    // The own account's settings are not read in this branch, so an unreadable own password cannot
    // stop the default account from sending. certificateFile stays empty, as it belongs to the own
    // account.
    if (result.choice == AccountChoice::Default) {
        const MailPreset& preset = presets.defaultAccount;
        account.host = preset.host;
        account.user = preset.user;
        // The label is the key in the deployment file, since this password does not come from the
        // settings store.
        result.ok = OpenInto(vault, preset.storedPassword, "MailPass", &account.password, &result.error);
        return result;
    }
    std::string storedPassword;
    if (!ReadOr(settings, kMailHostKey, presets.ownDefaults.host, &account.host, &result.error) ||
        !ReadOr(settings, kMailUserKey, presets.ownDefaults.user, &account.user, &result.error) ||
        !ReadOr(settings, kMailCertKey, "", &account.certificateFile, &result.error) ||
        !ReadOr(settings, kMailPassKey, presets.ownDefaults.storedPassword, &storedPassword, &result.error))
        return result;
    result.ok = OpenInto(vault, storedPassword, kMailPassKey, &account.password, &result.error);
    return result;
}

// Passwords are copied in their stored form, protected or not; they are opened only when an
// account is loaded or resolved.
MailPresets PresetsOf(const DeploymentSettings& deployment) {
    MailPresets presets;
    presets.defaultAccount = {deployment.mailHost.toStdString(), deployment.mailUser.toStdString(),
                              deployment.mailPass.toStdString()};
    presets.ownDefaults = {deployment.ownMailHost.toStdString(), deployment.ownMailUser.toStdString(),
                           deployment.ownMailPass.toStdString()};
    return presets;
}

ProtectResult ProtectStoredPasswords(MailSettingsStore& settings, PasswordVault& vault,
                                     const QString& dataFolder) {
    ProtectResult result;
    const MailSettingsStore::Value stored = settings.Read(kMailPassKey);
    if (!stored.ok) {
        result.error = std::string(kMailPassKey) + ": " + stored.error;
        return result;
    }
    // Several passwords may each bring a note; they are joined with "; ", and empty ones leave no
    // stray separator.
    auto addNote = [&result](const std::string& note) {
        if (!note.empty())
            result.note += (result.note.empty() ? "" : "; ") + note;
    };
    // A missing password is left missing, so the preset goes on filling in for it. One already
    // protected is not sealed again, which makes it harmless to run this at every start.
    if (stored.present && !PasswordVault::IsProtected(stored.text)) {
        const SealedPassword sealed = vault.Seal(stored.text, kMailPassKey);
        std::string error;
        // If sealing fails the write is not attempted, and the stored password stays as it was.
        // The message takes its reason from whichever step failed.
        if (!sealed.ok || !settings.Write(kMailPassKey, sealed.stored, &error)) {
            result.error = std::string(kMailPassKey) + ": " + (sealed.ok ? error : sealed.error);
            return result;
        }
        addNote(sealed.note);
        ++result.protectedCount;
    }
    std::string sealError;
    QString fileError;
    const bool rewritten = RewriteDeploymentValues(
        dataFolder,
        [&](const QString& key, const QString& value) -> std::optional<QString> {
            // Returning nullopt means no new value for this key, so all keys but the two passwords
            // keep theirs.
            if (key != QLatin1String("MailPass") && key != QLatin1String("OwnMailPass"))
                return std::nullopt;
            const std::string clear = value.toStdString();
            // Once one password could not be sealed, the rest are passed over, so sealError keeps
            // the first reason.
            if (PasswordVault::IsProtected(clear) || !sealError.empty())
                return std::nullopt;
            const SealedPassword sealed = vault.Seal(clear, key.toStdString());
            if (!sealed.ok) {
                sealError = key.toStdString() + ": " + sealed.error;
                return std::nullopt;
            }
            addNote(sealed.note);
            ++result.protectedCount;
            return QString::fromStdString(sealed.stored);
        },
        &fileError);
    // The callback cannot return an error itself, so sealError is checked here as well as the
    // outcome of the rewrite, and it takes precedence over the file's message.
    if (!sealError.empty() || !rewritten) {
        result.error = sealError.empty() ? fileError.toStdString() : sealError;
        return result;
    }
    result.ok = true;
    return result;
}

}  // namespace torvane
