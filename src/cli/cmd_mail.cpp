// torvane-cli mail: the sending account, the default template, and sending one mail to a record.
#include <iostream>
#include <limits>
#include <string>

#include <QFileInfo>
#include <QString>

#include "cli/commands.h"
#include "mail/mailaccount.h"
#include "mail/mailcontext.h"
#include "mail/mailtext.h"
#include "mail/smtp.h"
#include "store/store.h"
#include "util/boundedfile.h"
#include "util/strings.h"
#include "util/text.h"

namespace torvane::cli {
namespace {

// The longest body file taken: a mail text, however long, stays far below it.
constexpr std::size_t kMaxMailBodyBytes = std::size_t{1} << 20;

// A failure of the command: the reason on stderr, exit status 1.
int Fail(Context& ctx, const char* command, const std::string& message) {
    ctx.err << "torvane-cli mail " << command << ": " << message << "\n";
    return 1;
}

// A command line the declaration cannot refuse by itself (options that need each other), refused
// as the parser refuses one: the reason, the usage, exit status 2.
int Refuse(Context& ctx, const Command& command, const std::string& reason) {
    return RefuseCommandLine({&kProgram, &kMail, &command}, reason, ctx);
}

// A failed connection or login: one line with the reason; where the password was kept back from a
// server without TLS, how to allow sending it.
int ConnectFailed(Context& ctx, const char* command, const SmtpResult& r) {
    // The hint names the account command even when the failure comes from send, because the
    // permission is part of the stored account and send has no option for it.
    if (r.refusedWithoutTls)
        return Fail(
            ctx, command,
            r.reason +
                "; to send it unencrypted all the same: torvane-cli mail account --plain-password allow"
                " with --default or --host and --user");
    ctx.err << "torvane-cli mail " << command << ": connection failed: " << r.reason << "\n";
    return 1;
}

// Said after an exchange whose password crossed a connection without TLS (the account allows it).
void NotePlainPassword(Context& ctx, const char* command, const MailAccount& account, const SmtpResult& r) {
    // Without both a user and a password there was nothing secret to send, so no note is due. The
    // note goes to stderr and leaves the exit status alone.
    if (!r.tls && !account.user.empty() && !account.password.empty())
        ctx.err << "torvane-cli mail " << command
                << ": the password was sent without encryption (the server offers no TLS)\n";
}

// Resolves the account with the same call as CmdMailSend, so the test covers whichever account a
// real mail would use, the default one included. It only connects, and no message is built.
int TestAccount(Context& ctx, MailContext& mail) {
    const SendingAccount account = ResolveSendingAccount(mail.settings(), mail.presets(), mail.vault());
    if (!account.ok)
        return Fail(ctx, "account", account.error);
    const SmtpResult r = ConnectSmtp(account.account);
    if (!r.ok)
        return ConnectFailed(ctx, "account", r);
    NotePlainPassword(ctx, "account", account.account, r);
    ctx.out << "connected to the mail server\n";
    return 0;
}

// Works in three phases: check how the options combine, read the password and certificate path,
// then open the store and either test or save. Since the first two phases come before OpenStore, a
// mistyped option (exit 2) or a missing input (exit 1) leaves the stored account as it was.
int CmdMailAccount(Context& ctx, const Values& values) {
    const bool own = values.Given("--host");
    // True when exactly one of the two is given. Past this test, own stands for both options, and
    // the code below relies on that.
    if (own != values.Given("--user"))
        return Refuse(ctx, kMailAccount, "--host and --user go together");
    // The --default and --test paths do not read these two values, so accepting them there would
    // drop them without a word.
    if (!own && (values.Given("--password-stdin") || values.Given("--certificate")))
        return Refuse(ctx, kMailAccount, "--password-stdin and --certificate belong to --host and --user");
    const std::string& plain = values.Text("--plain-password");
    // Given is tested first so that leaving the option out, which means keeping the stored choice,
    // is not refused as a wrong value.
    if (values.Given("--plain-password") && plain != "allow" && plain != "refuse")
        return Refuse(ctx, kMailAccount, "--plain-password takes allow or refuse");
    // A test returns before the account form is loaded, so a changed permission would not be
    // saved.
    if (values.Given("--test") && values.Given("--plain-password"))
        return Refuse(ctx, kMailAccount, "--plain-password belongs to --default or --host and --user");
    if (own) {
        std::string error;
        // Used only as a check: the parsed server is dropped, and the form later receives the text
        // as typed. Checking here refuses a bad address before standard input is read.
        if (!ParseSmtpServer(values.Text("--host"), &error))
            return Refuse(ctx, kMailAccount, error);
    }
    std::string password;
    if (values.Given("--password-stdin")) {
        // Fails only when the input ends before a single character. An empty first line passes and
        // gives an empty password, and a last line without a line feed is accepted too.
        if (!std::getline(ctx.in, password))
            return Fail(ctx, "account", "no password on standard input");
        // Input with CRLF line ends leaves the carriage return behind: "abc\r\n" is read as
        // "abc\r" and becomes "abc". Blanks are kept, since they may belong to the password.
        if (!password.empty() && password.back() == '\r')
            password.pop_back();
    }
    std::string certificate;
    // An explicit empty value skips the file check and leaves certificate empty. It still counts
    // as given further down, where the empty path replaces the stored one.
    if (!values.Text("--certificate").empty()) {
        const QFileInfo file(QString::fromStdString(values.Text("--certificate")));
        if (!file.isFile())
            return Fail(ctx, "account", values.Text("--certificate") + ": no such file");
        // Stored as an absolute path because a later command may run from another working
        // directory, where a relative one would point elsewhere.
        certificate = file.absoluteFilePath().toStdString();
    }
    if (int rc = OpenStore(ctx); rc != 0)
        return rc;
    MailContext mail(*ctx.app);
    if (values.Given("--test"))
        return TestAccount(ctx, mail);

    // The form starts out as the stored account and is saved back whole, so whatever the options
    // do not mention keeps its value. With --host and --user alone, for instance, the stored
    // password stays.
    AccountFormLoad load = LoadAccountForm(mail.settings(), mail.presets(), mail.vault());
    // A stored password that cannot be read is only given up when a new one replaces it.
    if (!load.ok && !values.Given("--password-stdin"))
        return Fail(ctx, "account",
                    load.error + " (set the own account again with --host, --user and --password-stdin)");
    // Reaching this point after a failed load implies --password-stdin, which was tied to --host
    // and --user above. The own-account branch therefore runs and overwrites the password that
    // could not be read.
    AccountForm& form = load.form;
    // Choosing the default account changes only the choice; the own account's host, user and
    // password stay in the form as loaded.
    if (values.Given("--default")) {
        if (!form.defaultAvailable)
            return Fail(ctx, "account",
                        "this installation has no default mail account (MailHost in deployment.ini)");
        form.choice = AccountChoice::Default;
    } else {
        // The host is taken without testing that it was given. This relies on the parser having
        // made sure that one of --default, --host and --test is present.
        form.choice = AccountChoice::Own;
        form.host = values.Text("--host");
        form.user = values.Text("--user");
        if (values.Given("--password-stdin"))
            form.password = password;
        if (values.Given("--certificate"))
            form.certificateFile = certificate;
    }
    // Only "allow" and "refuse" get this far, so anything other than "allow" means refuse.
    if (values.Given("--plain-password"))
        form.allowPlainPassword = plain == "allow";
    const AccountSave saved = SaveAccountForm(mail.settings(), mail.vault(), form);
    if (!saved.ok)
        return Fail(ctx, "account", saved.error);
    // A note can come with a successful save. It goes to stderr and the command still exits with
    // 0.
    if (!saved.note.empty())
        ctx.err << "torvane-cli mail account: " << saved.note << "\n";
    ctx.out << "account saved\n";
    return 0;
}

// Reads and checks the body before opening the store, so a file that is unreadable, too long or
// badly encoded leaves the stored template untouched. The placeholders are stored as written;
// CmdMailSend fills them in for each record.
int CmdMailTemplate(Context& ctx, const Values& values) {
    const std::string& path = values.Text("--body-file");
    const BoundedRead body = ReadBoundedFile(path, kMaxMailBodyBytes, "a mail body");
    if (!body.ok())
        return Fail(ctx, "template", body.error);
    // QString would turn invalid bytes into replacement characters without an error, and the
    // damaged text would then go out in mails.
    if (!IsValidUtf8(body.bytes))
        return Fail(ctx, "template", path + ": not UTF-8 text");
    if (int rc = OpenStore(ctx); rc != 0)
        return rc;
    const Status written = ctx.app->store().mail().writeTemplate(
        {QString::fromStdString(values.Text("--subject")), QString::fromStdString(body.bytes)});
    if (!written.ok())
        return Fail(ctx, "template", written.message().toStdString());
    return 0;
}

// Gathers the record, the template, the recipients and the account in turn, and checks the
// finished message before SendMailMessage is called. A failure in any of these steps ends with
// status 1 and nothing sent.
int CmdMailSend(Context& ctx, const Values& values) {
    const long long id = values.Integer("--record");
    if (int rc = OpenStore(ctx); rc != 0)
        return rc;
    Store& store = ctx.app->store();
    // Two things can go wrong here: the Result fails when the store cannot be read, and the
    // optional inside it is empty when no record has this id. The double dereference further down
    // is valid only after both tests.
    const Result<std::optional<Company>> company = ReadCompany(store.companies(), id);
    if (!company)
        return Fail(ctx, "send", company.status().message().toStdString());
    if (!company->has_value())
        return Fail(ctx, "send", "no record " + std::to_string(id));
    const Result<MailTemplateRow> stored = store.mail().readTemplate();
    if (!stored)
        return Fail(ctx, "send", stored.status().message().toStdString());
    const MailTemplate merged =
        MergeTemplate({stored->title.toStdString(), stored->body.toStdString()}, **company);

    // A blank --to does not fall back to the record's address, since being given is what counts;
    // it trims to nothing and stops at the next test. The text is copied into a string because
    // TrimBlanks returns a view of its argument.
    const std::string to(
        TrimBlanks(values.Given("--to") ? values.Text("--to") : (**company)[CompanyField::Email]));
    if (to.empty())
        return Fail(ctx, "send", "当前公司没有电子邮件信息");
    MailContext mail(*ctx.app);
    const SendingAccount account = ResolveSendingAccount(mail.settings(), mail.presets(), mail.vault());
    if (!account.ok)
        return Fail(ctx, "send", account.error);
    // The account's login name serves as the sender, so an account whose login is not a mail
    // address affects the message itself. The template was merged above, so subject and body are
    // final here.
    const OutgoingMail message{account.account.user, to, merged.subject, merged.body,
                               values.Text("--attach")};
    // The condition works the other way round from the Result tests above: a MailProblem is true
    // when something is wrong.
    if (const MailProblem problem = CheckOutgoingMail(message))
        return Fail(ctx, "send", problem.message);

    const SmtpResult r = SendMailMessage(account.account, message);
    // Failures while connecting or logging in go to ConnectFailed, which can add the hint about
    // unencrypted passwords. Failures at a later stage are reported as sending errors.
    if (!r.ok && r.stage == SmtpResult::Stage::Connect)
        return ConnectFailed(ctx, "send", r);
    if (!r.ok) {
        ctx.err << "torvane-cli mail send: sending failed: " << r.reason << "\n";
        return 1;
    }
    NotePlainPassword(ctx, "send", account.account, r);
    ctx.out << "sent\n";
    return 0;
}

}  // namespace

// Has no run function, as the work is done by the three subcommands below. The data folder flag is
// set here and not repeated on them.
const Command kMail{
    .name = "mail",
    .summary = "set the mail account and template, send a mail to a record",
    .usesDataFolder = true,
};

// The exclusive group lists --host but not --user, since CmdMailAccount already ties the two
// together. --plain-password stays out of the group because it may accompany either account; its
// clash with --test is refused in CmdMailAccount.
const Command kMailAccount{
    .name = "account",
    .summary = "store or test the sending account",
    .description =
        "Stores the sending account: --default sends with the installation's default account;\n"
        "--host and --user choose an own account (port 25 unless HOST:PORT names another; port 465\n"
        "speaks TLS from the start, any other port takes STARTTLS whenever the server offers it),\n"
        "its password read from the first line of standard input with --password-stdin (else the\n"
        "stored one is kept), and --certificate FILE trusts that PEM certificate for a server with a\n"
        "self-signed one (\"\" forgets it). --plain-password allow lets the password go to a\n"
        "server that offers no TLS, in the clear; refuse (the default) never sends it there, and\n"
        "such a server cannot be logged into (a man in the middle can strip STARTTLS from the\n"
        "server's answer); without the option the stored choice is kept. The password is kept in\n"
        "the system keyring, or enciphered with the key file mail.key of the data folder where no\n"
        "keyring runs (always the key file with TORVANE_KEYRING=off).\n"
        "--test connects to the server of the account mail is sent with and logs in.\n",
    .options =
        {
            FlagOption("--default", "send with the installation's default account"),
            TextOption("--host", "HOST[:PORT]", "the own account's mail server"),
            TextOption("--user", "USER", "the own account's login name, also the sender address"),
            FlagOption("--password-stdin", "read the own account's password from standard input"),
            TextOption("--certificate", "FILE", "trust the server's certificate in FILE (PEM)"),
            TextOption("--plain-password", "allow|refuse",
                       "whether the password may go to a server without TLS (default: refuse)"),
            FlagOption("--test", "log in to the server of the account mail is sent with"),
        },
    .exclusive = {{{"--default", "--host", "--test"}, true}},
    .run = CmdMailAccount,
};

// Both options are required, so CmdMailTemplate reads them without asking whether they were given.
// The 1 MB in the help text is kMaxMailBodyBytes (1048576 bytes) written out by hand; change the
// two together.
const Command kMailTemplate{
    .name = "template",
    .summary = "store the default mail template",
    .description =
        "Stores the default mail template: the subject TEXT and the UTF-8 text of FILE as body.\n"
        "COMPANY_NAME and LINKNAME in them stand for the company name and the contact person.\n",
    .options =
        {
            TextOption("--subject", "TEXT", "the subject").Required(),
            TextOption("--body-file", "FILE", "the file holding the text (UTF-8, at most 1 MB)").Required(),
        },
    .run = CmdMailTemplate,
};

// The lower bound of 1 is enforced by the declaration, so CmdMailSend does not check the id's
// range itself and only has to handle an id without a record.
const Command kMailSend{
    .name = "send",
    .summary = "send the template to a record's company",
    .description =
        "Merges the default template with the company name and contact person of record ID and\n"
        "sends it with the chosen account to ADDRESS (several separated by commas; default: the\n"
        "record's e-mail address), with FILE attached. Exits with 1 when the mail was not sent.\n",
    .options =
        {
            IntegerOption("--record", "ID", 1, std::numeric_limits<long long>::max(), "the record")
                .Required(),
            TextOption("--to", "ADDRESS", "the recipients (default: the record's e-mail address)"),
            TextOption("--attach", "FILE", "a file to attach"),
        },
    .run = CmdMailSend,
};

}  // namespace torvane::cli
