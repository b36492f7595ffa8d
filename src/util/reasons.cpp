/*
 * Turns English failure texts into Chinese along two routes. An errno value or a libcurl code is
 * looked up in a fixed table; free text is scanned from left to right, and a stretch that fits one
 * of an ordered list of patterns is replaced. The two tables also supply patterns to that list, so
 * a new row serves both routes. The list is built once, on first use, and shared afterwards. Where
 * several patterns fit at one place, their order decides. Some patterns send their own groups
 * through the scan again, so the scan and the list depend on each other.
 */
#include "util/reasons.h"

#include <curl/curl.h>

#include <QRegularExpression>

#include <locale.h>
#include <cerrno>
#include <cstring>
#include <functional>
#include <vector>

namespace torvane {
namespace {

// The Chinese of the errno values a user meets (files, folders, disks, connections).
struct ErrnoText {
    int errnum;
    const char* chinese;
};
// The lookup stops at the first row with the number, so a second row for the same value would have
// no effect there. On Linux EWOULDBLOCK equals EAGAIN and is covered by that row.
constexpr ErrnoText kErrnoTexts[] = {
    {ENOENT, "文件或文件夹不存在"},
    {EACCES, "没有访问权限"},
    {EPERM, "不允许的操作"},
    {EEXIST, "文件已存在"},
    {ENOTDIR, "路径中的一项不是文件夹"},
    {EISDIR, "这是一个文件夹"},
    {ENOSPC, "磁盘空间不足"},
    {EROFS, "文件系统只读"},
    {EDQUOT, "超出磁盘配额"},
    {EIO, "磁盘读写错误"},
    {EMFILE, "打开的文件过多"},
    {ENFILE, "系统打开的文件过多"},
    {ENAMETOOLONG, "文件名过长"},
    {EBUSY, "设备或资源正忙"},
    {ETIMEDOUT, "连接超时"},
    {ECONNREFUSED, "连接被拒绝"},
    {ECONNRESET, "连接被对方重置"},
    {ECONNABORTED, "连接已中断"},
    {EHOSTUNREACH, "无法到达主机"},
    {ENETUNREACH, "网络不可达"},
    {ENETDOWN, "网络已断开"},
    {EAGAIN, "资源暂时不可用"},
    {EINVAL, "参数无效"},
    {ENOMEM, "内存不足"},
    {EPIPE, "连接已断开"},
    {ELOOP, "符号链接层数过多"},
    {EXDEV, "不能跨文件系统移动"},
    {ENOTEMPTY, "文件夹不为空"},
    {ETXTBSY, "文件正被执行"},
    {EFBIG, "文件过大"},
    {EADDRINUSE, "地址已被占用"},
    {EINTR, "操作被中断"},
    {EBADF, "文件描述符无效"},
};

// The system's English text of an errno value (the text the core puts into its reasons, whatever
// the user's language).
QString EnglishErrnoText(int errnum) {
    // Made on the first call and kept for the life of the process. Message texts depend on the
    // locale, and the rules built from these texts can only match the core's English if they are
    // read in the "C" locale.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    // When the locale could not be made, strerror stands in, and its text follows the program's
    // current locale. The returned characters are copied into the QString at once, so the
    // library's buffer need not outlive the call.
    return QString::fromLocal8Bit(c ? strerror_l(errnum, c) : std::strerror(errnum));
}

// Null when the table has no row for errnum; the caller then shows the system's text alone.
const char* ChineseOfErrno(int errnum) {
    for (const ErrnoText& e : kErrnoTexts)
        if (e.errnum == errnum)
            return e.chinese;
    return nullptr;
}

// The Chinese of libcurl's result codes that a page fetch or a mail exchange ends with.
struct CurlText {
    // An int, like the code the callers pass in; it is cast to CURLcode only to ask libcurl for
    // its own text.
    int code;
    const char* chinese;
};
constexpr CurlText kCurlTexts[] = {
    {CURLE_UNSUPPORTED_PROTOCOL, "不支持的协议"},
    {CURLE_FAILED_INIT, "网络库初始化失败"},
    {CURLE_URL_MALFORMAT, "网址格式不正确"},
    {CURLE_COULDNT_RESOLVE_PROXY, "无法解析代理服务器名"},
    {CURLE_COULDNT_RESOLVE_HOST, "无法解析主机名"},
    {CURLE_COULDNT_CONNECT, "无法连接到服务器"},
    {CURLE_WEIRD_SERVER_REPLY, "服务器的答复无法识别"},
    {CURLE_REMOTE_ACCESS_DENIED, "服务器拒绝访问"},
    {CURLE_PARTIAL_FILE, "只收到了部分数据"},
    {CURLE_HTTP_RETURNED_ERROR, "服务器返回了错误代码"},
    {CURLE_WRITE_ERROR, "写入收到的数据失败"},
    {CURLE_UPLOAD_FAILED, "上传失败"},
    {CURLE_READ_ERROR, "读取要发送的数据失败"},
    {CURLE_OUT_OF_MEMORY, "内存不足"},
    {CURLE_OPERATION_TIMEDOUT, "操作超时"},
    {CURLE_SSL_CONNECT_ERROR, "安全连接（SSL）失败"},
    {CURLE_ABORTED_BY_CALLBACK, "操作已取消"},
    {CURLE_TOO_MANY_REDIRECTS, "重定向次数过多"},
    {CURLE_GOT_NOTHING, "服务器没有返回任何数据"},
    {CURLE_SEND_ERROR, "发送数据失败"},
    {CURLE_RECV_ERROR, "接收数据失败"},
    {CURLE_SSL_CERTPROBLEM, "本地证书有问题"},
    {CURLE_SSL_CIPHER, "无法使用指定的加密算法"},
    {CURLE_PEER_FAILED_VERIFICATION, "服务器证书无法验证"},
    {CURLE_BAD_CONTENT_ENCODING, "无法识别的内容编码"},
    {CURLE_FILESIZE_EXCEEDED, "超过文件大小上限"},
    {CURLE_USE_SSL_FAILED, "服务器不支持要求的安全连接"},
    {CURLE_LOGIN_DENIED, "登录被拒绝（用户名或密码不正确）"},
    {CURLE_REMOTE_DISK_FULL, "服务器磁盘已满"},
    {CURLE_SSL_CACERT_BADFILE, "证书颁发机构文件有问题"},
    {CURLE_REMOTE_FILE_NOT_FOUND, "服务器上没有该文件"},
    {CURLE_AUTH_ERROR, "身份验证失败"},
};

// Null when the table has no row for code. CurlReasonInChinese takes that as the sign to scan the
// English text instead.
const char* ChineseOfCurlCode(int code) {
    for (const CurlText& t : kCurlTexts)
        if (t.code == code)
            return t.chinese;
    return nullptr;
}

// The Chinese of an SMTP reply code.
const char* ChineseOfSmtpReply(int code) {
    switch (code) {
        case 421:
            return "服务器暂时不提供服务";
        case 450:
        case 451:
        case 452:
            return "服务器暂时无法处理";
        case 500:
        case 501:
        case 502:
        case 503:
        case 504:
            return "服务器不接受该命令";
        case 530:
            return "服务器要求先登录";
        case 534:
        case 535:
            return "用户名或密码被拒绝";
        case 550:
            return "邮箱不可用或邮件被拒绝";
        case 551:
            return "收件人不在该服务器上";
        case 552:
            return "超出邮箱存储空间";
        case 553:
            return "邮箱地址不被接受";
        case 554:
            return "服务器拒绝了这封邮件";
        // Codes without a case are judged by their class: SMTP replies from 400 to 499 are
        // transient and those from 500 on are permanent. So 454 gives the "temporarily cannot"
        // text and 571 the "refused" text.
        default:
            return code >= 500 ? "服务器拒绝了请求" : "服务器暂时无法处理";
    }
}

// The literals here must be UTF-8 bytes. The lookups that can return null are tested before their
// result comes here.
QString Z(const char* text) {
    return QString::fromUtf8(text);
}

// An empty original gives the Chinese alone, so that no empty pair of brackets is shown.
QString WithOriginal(const QString& chinese, const QString& original) {
    return original.isEmpty() ? chinese : chinese + QStringLiteral("（") + original + QStringLiteral("）");
}

// One English reason the windows show in Chinese.
struct Rule {
    QRegularExpression pattern;
    // The Chinese for a match (without the original).
    std::function<QString(const QRegularExpressionMatch&)> chinese;
    // The matched text follows in brackets.
    bool original = true;
};

// Declared ahead because Chinese() calls it from the function it returns, while Translate itself
// runs through the rules made with Chinese(). That call happens only when a rule matches, after
// the list is complete; calling Translate while BuildRules runs would enter the initialization of
// the static list a second time.
QString Translate(const QString& text, bool originals);

// A fixed Chinese text; %1, %2 … stand for the pattern's groups, which are translated themselves
// (without their originals) when translateGroups is set.
std::function<QString(const QRegularExpressionMatch&)> Chinese(const char* text,
                                                               bool translateGroups = false) {
    // Converted once here and captured by value, since the returned function is stored in a rule
    // and outlives this call.
    const QString zh = Z(text);
    return [zh, translateGroups](const QRegularExpressionMatch& m) {
        QString out = zh;
        // Each arg() fills the lowest-numbered marker left, so the capturing groups must stand in
        // the order of %1, %2 and so on; parts that are not shown belong in (?:...) groups.
        // "Failed to connect to mail port 25 after 30 ms: Connection refused" captures just "mail"
        // and "25" and gives "无法连接到 mail 的端口 25". Without groups the loop does not run and the
        // text stays as written.
        for (int i = 1; i <= m.lastCapturedIndex(); ++i)
            out = out.arg(translateGroups ? Translate(m.captured(i), false) : m.captured(i));
        return out;
    };
}

// Matching ignores case, so one rule serves a message whether or not it begins with a capital
// letter.
Rule Make(const QString& pattern, std::function<QString(const QRegularExpressionMatch&)> chinese,
          bool original) {
    return {QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption), std::move(chinese),
            original};
}

// The defaults suit system and library texts, whose exact words are worth showing. The program's
// own messages pass false for original. With translateGroups, "cannot connect to mail:25
// (Connection refused)" becomes "无法连接到 mail:25：连接被拒绝".
Rule Make(const char* pattern, const char* chinese, bool original = true, bool translateGroups = false) {
    return Make(QString::fromUtf8(pattern), Chinese(chinese, translateGroups), original);
}

// A longer or more detailed text must come before one that is its beginning. "Connection timed out
// after 5000 milliseconds" has its own rule ahead of the errno texts; if the ETIMEDOUT rule came
// first, it would take "Connection timed out" and leave " after 5000 milliseconds" in English. The
// same holds for the two rules on writing the compact copy. Rules that end in ": " take just the
// introduction, and the scan then translates the reason behind it as a match of its own.
std::vector<Rule> BuildRules() {
    std::vector<Rule> rules = {
        // libcurl's detailed texts of a transfer (before its texts of the codes).
        Make(R"(Could not resolve host: ([^\s;,()]+))", "无法解析主机名 %1"),
        Make(R"(Could not resolve proxy: ([^\s;,()]+))", "无法解析代理服务器名 %1"),
        Make(R"(Failed to connect to (\S+) port (\d+)(?: after \d+ ms)?(?:: [^\n;()]*)?)",
             "无法连接到 %1 的端口 %2"),
        Make(R"(Operation timed out after (\d+) milliseconds[^\n;()]*)", "操作超时（等待了 %1 毫秒）"),
        Make(R"(Connection timed out after (\d+) milliseconds)", "连接超时（等待了 %1 毫秒）"),
        Make(R"(Resolving timed out after (\d+) milliseconds)", "域名解析超时（等待了 %1 毫秒）"),
        Make(R"(SSL certificate problem: [^\n;()]*)", "服务器证书无法验证"),
        Make(R"(Empty reply from server)", "服务器没有返回任何数据"),
        Make(R"(Recv failure: [^\n;()]*)", "接收数据失败"),
        Make(R"(Send failure: [^\n;()]*)", "发送数据失败"),
        Make(R"(Maximum \(\d+\) redirects followed)", "重定向次数过多"),
        Make(R"(Authentication failed: \d+)", "身份验证失败"),
        Make(R"(RCPT failed: \d+)", "收件人地址被服务器拒绝"),
        Make(R"(MAIL failed: \d+)", "发件人地址被服务器拒绝"),
        // An SMTP server's own reply, kept whole.
        Make(
            QStringLiteral(R"( ?\(the server replied: ((\d{3})[^)]*)\))"),
            [](const QRegularExpressionMatch& m) {
                // Group 2 is the three-digit code at the start of group 1, the whole reply. " (the
                // server replied: 535 denied)" becomes "（服务器答复：用户名或密码被拒绝（535 denied））". The
                // pattern also takes the space before the bracket, as the full-width bracket needs
                // none.
                return QStringLiteral("（服务器答复：%1（%2））")
                    .arg(Z(ChineseOfSmtpReply(m.captured(2).toInt())), m.captured(1));
            },
            false),
        // The page fetcher's and the mail sender's own texts around a reason.
        Make(R"(unknown host \(([^:()]+): ([^()]*)\))", "无法解析主机名 %1（%2）", false),
        Make(R"(cannot connect to (\S+) \(([^()]*)\))", "无法连接到 %1：%2", false, true),
        Make(R"(connection failed (\S+) \(([^()]*)\))", "与 %1 的连接失败：%2", false, true),
        Make(R"(cannot start libcurl \(([^()]*)\))", "网络库 libcurl 无法启动（%1）", false),
        Make(R"(cannot build the message: )", "无法生成邮件：", false),
        Make(R"(another exchange is still running)", "另一次邮件连接仍在进行", false),
        // The password store's texts.
        Make(R"(the system keyring is not available \((.*)\); the key file is used)",
             "系统密钥环不可用，密码改存在数据文件夹的密钥文件中（%1）", false),
        Make(R"(the old keyring entry could not be removed: ([^;]*))", "系统密钥环中的旧条目未能删除（%1）",
             false),
        Make(R"(the system keyring did not answer within a minute)", "系统密钥环一分钟内没有响应", false),
        Make(R"(the password is kept in the system keyring, which is not in use here)",
             "密码保存在系统密钥环中，但这里没有使用系统密钥环", false),
        Make(R"(the system keyring has no entry (\S+); type the password again)",
             "系统密钥环中没有条目 %1，请重新输入密码", false),
        Make(R"(the system keyring did not give the password: (.*))", "系统密钥环没有给出密码（%1）", false),
        Make(R"(the key file is missing; type the password again)", "密钥文件不存在，请重新输入密码", false),
        Make(
            R"(the stored password does not open with the key file (\S+) \(it was sealed with another key\); type the password again)",
            "保存的密码无法用密钥文件 %1 解开（它是用另一个密钥加密的），请重新输入密码", false),
        Make(R"(cannot create the key file: )", "无法创建密钥文件：", false),
        Make(R"(cannot write the key file: )", "无法写入密钥文件：", false),
        Make(R"(cannot make the key file private: )", "无法把密钥文件设为仅本人可读：", false),
        Make(R"(the key file is short)", "密钥文件不完整", false),
        Make(R"(not a key file \((\d+) bytes expected\))", "不是密钥文件（应为 %1 字节）", false),
        Make(R"(no random bytes from the system: )", "系统没有给出随机数：", false),
        // The compaction's steps.
        Make(R"(the file is in use by another connection or program)", "文件正被另一个连接或程序使用", false),
        Make(R"(the compact copy could not be written to the disk)", "压缩后的副本未能写入磁盘", false),
        Make(R"(the compact copy could not be written)", "压缩后的副本未能写出", false),
        Make(R"(the compact copy could not replace the file: )", "压缩后的副本未能替换原文件：", false),
        Make(R"(the file could not be locked)", "文件未能锁定", false),
        Make(R"(a write-ahead log is still beside the file)", "文件旁还有未合并的预写日志", false),
        // SQLite's messages, and Qt's words around them.
        Make(R"(database is locked)", "数据库正被另一个程序写入"),
        Make(R"(database or disk is full)", "数据库或磁盘已满"),
        Make(R"(unable to open database file)", "无法打开数据库文件"),
        Make(R"(disk I/O error)", "磁盘读写错误"),
        Make(R"(attempt to write a readonly database)", "数据库文件只读，不能写入"),
        Make(R"(file is not a database)", "不是数据库文件"),
        Make(R"(database disk image is malformed)", "数据库文件已损坏"),
        Make(R"(no such table: ([\w.]+))", "缺少数据表 %1"),
        Make(R"(no such column: ([\w.]+))", "缺少列 %1"),
        Make(R"(Unable to fetch row)", "无法读取数据行"),
        Make(R"(Unable to execute statement)", "无法执行语句"),
        Make(R"(Driver not loaded)", "数据库驱动未加载"),
        // The expression evaluator's messages (the evaluator is ours: Chinese alone says it).
        Make(R"(operand expected at the end of the expression)", "表达式末尾缺少运算数", false),
        Make(R"(operand expected before '(.*?)')", "“%1”之前缺少运算数", false),
        Make(R"(operator expected before '(.*?)')", "“%1”之前缺少运算符", false),
        Make(R"(unexpected end of the expression)", "表达式意外结束", false),
        Make(R"(unexpected control character (\d+))", "意外的控制字符（代码 %1）", false),
        Make(R"(unexpected character '(.)')", "意外的字符“%1”", false),
        Make(R"('(.*?)' is not supported)", "不支持“%1”", false),
        Make(R"(unexpected '(.*?)')", "意外的“%1”", false),
        Make(R"(expression nested too deeply)", "表达式嵌套过深", false),
        Make(R"(empty brackets)", "括号中没有内容", false),
        Make(R"(',' or '\)' expected)", "缺少“,”或“)”", false),
        Make(R"('\)' expected)", "缺少“)”", false),
        Make(R"(text without closing quote)", "文字缺少结束的引号", false),
        Make(R"(character code without digits)", "字符代码缺少数字", false),
        Make(R"(invalid character code)", "字符代码无效", false),
        Make(R"(':' outside '\?' and case\(\))", "“:”只能用在“?”和 case() 中", false),
        Make(R"(':=' needs a name on its left)", "“:=”左边须是一个名称", false),
        Make(R"(unknown operator)", "未知的运算符", false),
        Make(R"((\w+)\(\) takes (\d+) arguments?)", "%1() 须有 %2 个参数", false),
        Make(R"((\w+)\(\) takes (\d+) or (\d+) arguments?)", "%1() 须有 %2 或 %3 个参数", false),
        Make(R"(the text ('.*?') is not a number)", "文字 %1 不是数字", false),
        Make(R"(the value (\S+) is out of the integer range)", "数值 %1 超出整数范围", false),
        Make(R"(integer division by zero)", "整数除法的除数为零", false),
        Make(R"(remainder of a division by zero)", "求余的除数为零", false),
        Make(R"(division by zero)", "除数为零", false),
        Make(R"(text result too long)", "结果文字过长", false),
        Make(R"( ?\(at position (\d+)\))", "（第 %1 个字符处）", false),
        // getaddrinfo's texts.
        Make(R"(Name or service not known)", "无法解析主机名"),
        Make(R"(Temporary failure in name resolution)", "域名解析暂时失败"),
        Make(R"(No address associated with hostname)", "主机名没有对应的地址"),
        Make(R"(Unknown error)", "未知错误"),
    };
    // libcurl's texts of its codes.
    for (const CurlText& t : kCurlTexts) {
        // Asked of the linked library at run time, so the pattern has the wording that library
        // really uses.
        const QString english = QString::fromUtf8(curl_easy_strerror(static_cast<CURLcode>(t.code)));
        // Escaped because these texts may hold characters special to a pattern, such as the round
        // brackets in "Server returned nothing (no headers, no data)", which must match as
        // themselves.
        rules.push_back(Make(QRegularExpression::escape(english), Chinese(t.chinese), true));
    }
    // The system's texts of errno values.
    for (const ErrnoText& e : kErrnoTexts)
        rules.push_back(
            Make(QRegularExpression::escape(EnglishErrnoText(e.errnum)), Chinese(e.chinese), true));
    return rules;
}

const std::vector<Rule>& Rules() {
    // A function-local static is initialized once even when several threads arrive together.
    // Compiling patterns is costly, so the list is kept, and being const it does not change under
    // a nested Translate that walks it too.
    static const std::vector<Rule> rules = BuildRules();
    return rules;
}

// Letters and digits of any script count, not just ASCII ones.
bool IsWordCharacter(QChar c) {
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

// Every rule is tried where a word (or a quote or a bracket) begins; the first that matches there
// takes the text it matched, and the scan goes on after it.
QString Translate(const QString& text, bool originals) {
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    // At the top of each round, out holds the result for the text before i. A round moves i on by
    // the length of a match or by one character, so the loop ends. "cannot write the key file: No
    // space left on device" takes two matches and gives "无法写入密钥文件：磁盘空间不足（No space left on device）"
    // when originals is set.
    while (i < text.size()) {
        const QChar c = text[i];
        // The texts looked for begin with ASCII characters, so Chinese text is spared the walk
        // through the rules. The second test keeps a match from starting inside a word: without it
        // "Profile exists" would match "File exists" from its fourth letter. Spaces and
        // punctuation may start a match anywhere.
        const bool mayStart =
            c.unicode() < 128 && !(i > 0 && IsWordCharacter(text[i - 1]) && IsWordCharacter(c));
        qsizetype taken = 0;
        if (mayStart) {
            for (const Rule& rule : Rules()) {
                // The match is tied to offset i. Unanchored, a rule could match further on, and
                // the length added to i below would then skip the wrong characters.
                const QRegularExpressionMatch m = rule.pattern.match(
                    text, i, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
                // An empty match, as from an empty message text used as a pattern, would add its
                // Chinese in front of every character it was tried at without moving the scan on.
                if (!m.hasMatch() || m.capturedLength() == 0)
                    continue;
                const QString chinese = rule.chinese(m);
                // Brackets need both the rule's consent and the caller's; groups are translated
                // with originals false, which avoids brackets within brackets. The match is
                // trimmed because patterns that run on to a bracket or semicolon can take the
                // space before it.
                out += rule.original && originals ? WithOriginal(chinese, m.captured(0).trimmed()) : chinese;
                taken = m.capturedLength();
                break;
            }
        }
        if (taken > 0) {
            // The scan goes on behind the match in text, not in out, so an original just added in
            // brackets is not translated again.
            i += taken;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

}  // namespace

QString ErrnoReasonInChinese(int errnum) {
    const QString english = EnglishErrnoText(errnum);
    // The lookup goes by number, so no pattern is involved. A number without a row gives the
    // English text without brackets.
    const char* chinese = ChineseOfErrno(errnum);
    return chinese ? WithOriginal(Z(chinese), english) : english;
}

// A known code decides the Chinese, and original is shown word for word without being scanned. For
// CURLE_OPERATION_TIMEDOUT with "Operation timed out after 30000 milliseconds", the result is
// "操作超时（Operation timed out after 30000 milliseconds）".
QString CurlReasonInChinese(int code, const QString& original) {
    const QString english =
        original.isEmpty() ? QString::fromUtf8(curl_easy_strerror(static_cast<CURLcode>(code))) : original;
    const char* chinese = ChineseOfCurlCode(code);
    // A code without a row can still come with a text that holds known reasons, so that text goes
    // through the rules.
    return chinese ? WithOriginal(Z(chinese), english) : Translate(english, true);
}

// Pass a text through once only. The originals in brackets are still English, so a second pass
// would find them again: "磁盘空间不足（No space left on device）" would become "磁盘空间不足（磁盘空间不足（No space
// left on device））". The same goes for the results of the two functions above.
QString ReasonsInChinese(const QString& text) {
    return Translate(text, true);
}

}  // namespace torvane
