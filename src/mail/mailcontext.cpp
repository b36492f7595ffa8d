/*
 * Bridges the mail code to the application's stores: names and values cross between UTF-8 strings
 * and QString, and a store failure becomes an error text instead of a status. MailContext ties
 * settings, keyring, vault and presets to one AppContext. The start-up function builds a temporary
 * one, protects the stored passwords through it and reports the outcome.
 */
#include "mail/mailcontext.h"

#include <QString>

#include "store/store.h"
#include "util/log.h"

namespace torvane {
namespace {

QString Text(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

MailSettingsStore::Value StoredMailSettings::Read(std::string_view name) {
    Value v;
    const Result<std::optional<QString>> stored = store_.read(Text(name));
    if (!stored) {
        v.ok = false;
        v.error = stored.status().message().toStdString();
        return v;
    }
    v.present = stored->has_value();
    if (v.present)
        v.text = (*stored)->toStdString();
    return v;
}

bool StoredMailSettings::Write(std::string_view name, std::string_view value, std::string* error) {
    const Status written = store_.write(Text(name), Text(value));
    if (!written.ok()) {
        *error = written.message().toStdString();
        return false;
    }
    return true;
}

MailContext::MailContext(AppContext& app) : MailContext(app, SystemKeyring()) {}

// The vault borrows the raw keyring pointer, so keyring_ must stay declared before vault_: it is
// then set first and destroyed last. A null keyring is passed on as null.
MailContext::MailContext(AppContext& app, std::unique_ptr<Keyring> keyring)
    : settings_(app.store().settings()),
      keyring_(std::move(keyring)),
      vault_(keyring_.get(), app.dataFile(QLatin1String(PasswordVault::kKeyFileName)).toStdString()),
      presets_(PresetsOf(app.deployment())) {}

ProtectResult ProtectPasswordsAtStart(AppContext& app, const MessageSink& show,
                                      std::unique_ptr<Keyring> keyring) {
    MailContext mail(app, std::move(keyring));
    const ProtectResult result = ProtectStoredPasswords(mail.settings(), mail.vault(), app.dataFolder());
    if (!result.note.empty())
        qCInfo(logMail).noquote() << QString::fromStdString(result.note);
    if (result.protectedCount > 0)
        qCInfo(logMail) << result.protectedCount << "mail passwords moved out of the clear";
    if (!result.ok) {
        const QString message =
            QStringLiteral("邮件密码未能加密保存：%1").arg(QString::fromStdString(result.error));
        qCWarning(logMail).noquote() << message;
        if (show)
            show(message);
    }
    // Tested apart from ok, since a run that failed on one password may still have protected
    // others, and app would go on with the old deployment values.
    if (result.protectedCount > 0)
        app.reloadDeployment();
    return result;
}

}  // namespace torvane
