// torvane-cli mail: the sending account, the default template, and sending one mail to a record.
#include <iostream>
#include <map>
#include <memory>
#include <set>

#include <QFile>
#include <QFileInfo>
#include <QString>

#include "cli/commands.h"
#include "cli/common.h"
#include "mail/mailaccount.h"
#include "mail/mailtext.h"
#include "mail/passwordvault.h"
#include "mail/smtp.h"
#include "mail/xtcsmailsettings.h"
#include "store/mailstore.h"
#include "util/datafolder.h"
#include "util/deployment.h"
#include "util/strings.h"
#include "util/text.h"

namespace torvane::cli {
namespace {

const char kMailUsage[] =
    "Usage: torvane-cli [--data-dir DIR] mail account --default\n"
    "       torvane-cli [--data-dir DIR] mail account --host HOST[:PORT] --user USER [--password-stdin]\n"
    "                                                 [--certificate FILE]\n"
    "       torvane-cli [--data-dir DIR] mail account --test\n"
    "       torvane-cli [--data-dir DIR] mail template --subject TEXT --body-file FILE\n"
    "       torvane-cli [--data-dir DIR] mail send [--to ADDRESS] --record ID [--attach FILE]\n\n"
    "account stores the sending account: --default sends with the installation's default account;\n"
    "--host and --user choose an own account (port 25 unless HOST:PORT names another; port 465 speaks\n"
    "TLS from the start, any other port takes STARTTLS whenever the server offers it), its password\n"
    "read from the first line of standard input with --password-stdin (else the stored one is kept),\n"
    "and --certificate FILE trusts that PEM certificate for a server with a self-signed one (\"\"\n"
    "forgets it). The password is kept in the system keyring, or enciphered with the key file\n"
    "mail.key of the data folder where no keyring runs (always the key file with TORVANE_KEYRING=off).\n"
    "account --test connects to the server of the account mail is sent with and logs in.\n"
    "template stores the default mail template: the subject TEXT and the UTF-8 text of FILE as body;\n"
    "COMPANY_NAME and LINKNAME in them stand for the company name and the contact person.\n"
    "send merges the default template with the company name and contact person of record ID and\n"
    "sends it with the chosen account to ADDRESS (several separated by commas; default: the\n"
    "record's e-mail address), with FILE attached. Exits with 1 when the mail was not sent.\n";

struct Options {
    std::map<std::string, std::string> values;
    std::set<std::string> switches;
    bool has(const std::string& name) const { return values.count(name) || switches.count(name); }
};

// Parses "--name value" and "--name" options of the given kinds; false and *problem otherwise.
bool ParseOptions(const Args& args, const std::set<std::string>& valued, const std::set<std::string>& flags,
                  Options* out, std::string* problem) {
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (valued.count(a)) {
            if (i + 1 >= args.size()) {
                *problem = a + " needs a value";
                return false;
            }
            out->values[a] = args[++i];
        } else if (flags.count(a)) {
            out->switches.insert(a);
        } else {
            *problem = "unexpected argument '" + a + "'";
            return false;
        }
    }
    return true;
}

// The account settings, the password vault and the presets of the data folder, with the
// passwords left in the clear moved into a protected form first.
struct MailContext {
    XtcsMailSettings settings;
    std::unique_ptr<Keyring> keyring = SystemKeyring();
    PasswordVault vault{keyring.get(), DataFile(QLatin1String(PasswordVault::kKeyFileName)).toStdString()};
    MailPresets presets;

    explicit MailContext(Context& ctx) {
        const ProtectResult p =
            ProtectStoredPasswords(settings, vault, DataFile(DeploymentFileName()).toStdString());
        if (!p.ok)
            ctx.err << "torvane-cli: warning: a password is still stored in the clear: " << p.error << "\n";
        else if (!p.note.empty())
            ctx.err << "torvane-cli: " << p.note << "\n";
        if (p.protectedCount > 0)
            ReloadDeployment();
        presets = PresetsOf(Deployment());
    }
};

int Fail(Context& ctx, const std::string& message) {
    ctx.err << "torvane-cli: " << message << "\n";
    return 1;
}

int Account(Context& ctx, const Args& args) {
    Options o;
    std::string problem;
    if (!ParseOptions(args, {"--host", "--user", "--certificate"},
                      {"--default", "--password-stdin", "--test"}, &o, &problem))
        return UsageError(ctx, kMailUsage, problem);
    const bool own = o.has("--host") || o.has("--user");
    const int modes = (o.has("--default") ? 1 : 0) + (o.has("--test") ? 1 : 0) + (own ? 1 : 0);
    if (modes != 1)
        return UsageError(ctx, kMailUsage, "account needs one of --default, --host with --user, or --test");
    if (own && !(o.has("--host") && o.has("--user")))
        return UsageError(ctx, kMailUsage, "--host and --user go together");
    if (!own && (o.has("--password-stdin") || o.has("--certificate")))
        return UsageError(ctx, kMailUsage, "--password-stdin and --certificate belong to --host and --user");
    if (own) {
        std::string error;
        if (!ParseSmtpServer(o.values["--host"], &error))
            return UsageError(ctx, kMailUsage, error);
    }
    std::string password;
    if (o.has("--password-stdin")) {
        if (!std::getline(ctx.in, password))
            return Fail(ctx, "no password on standard input");
        if (!password.empty() && password.back() == '\r')
            password.pop_back();
    }
    if (int rc = OpenStore(ctx); rc != 0)
        return rc;
    MailContext mail(ctx);

    if (o.has("--test")) {
        const SendingAccount account = ResolveSendingAccount(mail.settings, mail.presets, mail.vault);
        if (!account.ok)
            return Fail(ctx, account.error);
        const SmtpResult r = ConnectSmtp(account.account);
        if (!r.ok) {
            ctx.err << "连接失败，错误信息：" << r.reason << "\n";
            return 1;
        }
        ctx.out << "连接邮件服务器成功!" << (r.tls ? "" : " (without TLS: the server offers none)") << "\n";
        return 0;
    }

    AccountFormLoad load = LoadAccountForm(mail.settings, mail.presets, mail.vault);
    // A stored password that cannot be read is only given up when a new one replaces it.
    if (!load.ok && !o.has("--password-stdin"))
        return Fail(ctx,
                    load.error + " (set the own account again with --host, --user and --password-stdin)");
    AccountForm& form = load.form;
    if (o.has("--default")) {
        if (!form.defaultAvailable)
            return Fail(ctx, "this installation has no default mail account (MailHost in deployment.ini)");
        form.choice = AccountChoice::Default;
    } else {
        form.choice = AccountChoice::Own;
        form.host = o.values["--host"];
        form.user = o.values["--user"];
        if (o.has("--password-stdin"))
            form.password = password;
        if (o.has("--certificate")) {
            const QString file = QString::fromStdString(o.values["--certificate"]);
            if (!file.isEmpty() && !QFile::exists(file))
                return Fail(ctx, o.values["--certificate"] + ": no such file");
            form.certificateFile =
                file.isEmpty() ? std::string() : QFileInfo(file).absoluteFilePath().toStdString();
        }
    }
    const AccountSave saved = SaveAccountForm(mail.settings, mail.vault, form);
    if (!saved.ok)
        return Fail(ctx, saved.error);
    if (!saved.note.empty())
        ctx.err << "torvane-cli: " << saved.note << "\n";
    ctx.out << "设置完成!\n";
    return 0;
}

int Template(Context& ctx, const Args& args) {
    Options o;
    std::string problem;
    if (!ParseOptions(args, {"--subject", "--body-file"}, {}, &o, &problem))
        return UsageError(ctx, kMailUsage, problem);
    if (!o.has("--subject") || !o.has("--body-file"))
        return UsageError(ctx, kMailUsage, "template needs --subject and --body-file");
    QFile file(QString::fromStdString(o.values["--body-file"]));
    if (!file.open(QIODevice::ReadOnly))
        return Fail(ctx, o.values["--body-file"] + ": " + file.errorString().toStdString());
    const QByteArray body = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return Fail(ctx, o.values["--body-file"] + ": " + file.errorString().toStdString());
    if (!IsValidUtf8(std::string_view(body.constData(), static_cast<std::size_t>(body.size()))))
        return Fail(ctx, o.values["--body-file"] + ": not UTF-8 text");
    if (int rc = OpenStore(ctx); rc != 0)
        return rc;
    QString error;
    if (!WriteMailTemplate(o.values["--subject"], body.toStdString(), &error))
        return Fail(ctx, error.toStdString());
    return 0;
}

int Send(Context& ctx, const Args& args) {
    Options o;
    std::string problem;
    if (!ParseOptions(args, {"--to", "--record", "--attach"}, {}, &o, &problem))
        return UsageError(ctx, kMailUsage, problem);
    int id = 0;
    if (!o.has("--record") || !ParseNumber(o.values["--record"], &id) || id <= 0)
        return UsageError(ctx, kMailUsage, "send needs --record ID");
    if (int rc = OpenStore(ctx); rc != 0)
        return rc;
    MailContext mail(ctx);
    QString error;
    const std::optional<Company> company = ReadCompany(id, &error);
    if (!company)
        return Fail(ctx, error.isEmpty() ? "no record " + std::to_string(id) : error.toStdString());
    MailTemplate stored;
    if (!ReadMailTemplate(&stored.subject, &stored.body, &error))
        return Fail(ctx, error.toStdString());
    const MailTemplate merged = MergeTemplate(stored, *company);

    const std::string to(TrimBlanks(o.has("--to") ? o.values["--to"] : (*company)[CompanyField::Email]));
    if (to.empty())
        return Fail(ctx, "当前公司没有电子邮件信息");
    const SendingAccount account = ResolveSendingAccount(mail.settings, mail.presets, mail.vault);
    if (!account.ok)
        return Fail(ctx, account.error);
    OutgoingMail message{account.account.user, to, merged.subject, merged.body, o.values["--attach"]};
    if (!CheckMailAddress(message.from))
        return Fail(ctx, "发件人地址格式不正确！");
    if (!CheckMailAddress(message.to))
        return Fail(ctx, "收件人地址格式不正确！");
    if (!message.attachment.empty() && !QFile::exists(QString::fromStdString(message.attachment)))
        return Fail(ctx, MissingAttachmentMessage(message.attachment));

    const SmtpResult r = SendMailMessage(account.account, message);
    if (!r.ok) {
        if (r.stage == SmtpResult::Stage::Connect)
            ctx.err << "连接失败，错误信息：" << r.reason << "\n";
        ctx.err << "发送失败！\n失败原因：" << r.reason << "\n";
        return 1;
    }
    ctx.out << "发送完成！\n";
    return 0;
}

}  // namespace

int CmdMail(Context& ctx, const Args& args) {
    if (WantsHelp(args, ctx, kMailUsage))
        return 0;
    if (args.empty())
        return UsageError(ctx, kMailUsage, "mail needs 'account', 'template' or 'send'");
    if (args[0] == "account")
        return Account(ctx, args);
    if (args[0] == "template")
        return Template(ctx, args);
    if (args[0] == "send")
        return Send(ctx, args);
    return UsageError(ctx, kMailUsage, "unknown mail command '" + args[0] + "'");
}

}  // namespace torvane::cli
