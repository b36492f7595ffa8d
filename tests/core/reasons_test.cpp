// The reasons of the system, the libraries and the core in Chinese for the windows: errno values,
// libcurl's codes and texts, an SMTP server's reply, SQLite's messages, the expression evaluator's
// and the password store's texts; Chinese text and unknown words stay as they are.
#include <gtest/gtest.h>

#include <curl/curl.h>

#include <QString>

#include <cerrno>

#include "util/expr.h"
#include "util/reasons.h"

namespace torvane {
namespace {

QString Q(const char* s) {
    return QString::fromUtf8(s);
}

std::string U(const QString& s) {
    return s.toStdString();
}

TEST(ReasonsTest, ErrnoValuesInChineseWithTheSystemsText) {
    EXPECT_EQ(ErrnoReasonInChinese(ENOENT), Q("文件或文件夹不存在（No such file or directory）"));
    EXPECT_EQ(ErrnoReasonInChinese(EACCES), Q("没有访问权限（Permission denied）"));
    EXPECT_EQ(ErrnoReasonInChinese(ENOSPC), Q("磁盘空间不足（No space left on device）"));
    // One without a Chinese text here: the system's own.
    EXPECT_EQ(ErrnoReasonInChinese(ECHILD), Q("No child processes"));
}

TEST(ReasonsTest, CurlCodesInChineseWithTheTransfersText) {
    EXPECT_EQ(CurlReasonInChinese(CURLE_COULDNT_CONNECT),
              Q("无法连接到服务器（Couldn't connect to server）"));
    EXPECT_EQ(
        CurlReasonInChinese(CURLE_OPERATION_TIMEDOUT, Q("Operation timed out after 30001 milliseconds")),
        Q("操作超时（Operation timed out after 30001 milliseconds）"));
    EXPECT_EQ(CurlReasonInChinese(CURLE_LOGIN_DENIED), Q("登录被拒绝（用户名或密码不正确）（Login denied）"));
}

struct TextCase {
    const char* text;
    const char* shown;
};

class ReasonsInTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(ReasonsInTextTest, EnglishReasonsAreShownInChinese) {
    const TextCase& c = GetParam();
    EXPECT_EQ(U(ReasonsInChinese(Q(c.text))), c.shown);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ReasonsInTextTest,
    ::testing::Values(
        // A file error as the store and Qt's files give it, inside a window's message.
        TextCase{"读取小提示失败：/d/hint.txt: No such file or directory",
                 "读取小提示失败：/d/hint.txt: 文件或文件夹不存在（No such file or directory）"},
        TextCase{"/d/cominfo.jdb: Permission denied", "/d/cominfo.jdb: 没有访问权限（Permission denied）"},
        TextCase{"/d/cominfo.jdb: database is locked Unable to fetch row",
                 "/d/cominfo.jdb: 数据库正被另一个程序写入（database is locked） 无法读取数据行（Unable to "
                 "fetch row）"},
        // libcurl's texts: of a code, and a transfer's detailed one (kept whole in brackets).
        TextCase{"Couldn't resolve host name", "无法解析主机名（Couldn't resolve host name）"},
        TextCase{"Failed to connect to 127.0.0.1 port 1 after 0 ms: Connection refused",
                 "无法连接到 127.0.0.1 的端口 1（Failed to connect to 127.0.0.1 port 1 after 0 ms: "
                 "Connection refused）"},
        TextCase{"Could not resolve host: nosuch.invalid",
                 "无法解析主机名 nosuch.invalid（Could not resolve host: nosuch.invalid）"},
        // An SMTP server's reply, its code said in Chinese and its words kept.
        TextCase{"Login denied (the server replied: 535 5.7.8 Authentication credentials invalid)",
                 "登录被拒绝（用户名或密码不正确）（Login denied）（服务器答复：用户名或密码被拒绝（535 "
                 "5.7.8 Authentication "
                 "credentials invalid））"},
        // The page fetcher's own words around a system reason.
        TextCase{"cannot connect to 10.0.0.1:80 (Connection refused)", "无法连接到 10.0.0.1:80：连接被拒绝"},
        // The keyring fallback line after the account is saved.
        TextCase{"设置完成!\nthe system keyring is not available (no keyring service); the key file is used",
                 "设置完成!\n系统密钥环不可用，密码改存在数据文件夹的密钥文件中（no keyring service）"},
        TextCase{"/d/mail.key: cannot create the key file: Read-only file system",
                 "/d/mail.key: 无法创建密钥文件：文件系统只读（Read-only file system）"},
        // Chinese text, and English words that are no known reason, stay.
        TextCase{"格式化记录完成", "格式化记录完成"}, TextCase{"Torvane 3.7", "Torvane 3.7"},
        // Only at the start of a word.
        TextCase{"xdivision by zero", "xdivision by zero"}));

// Every message of the expression evaluator a window may show reads Chinese.
TEST(ReasonsTest, EvaluatorMessagesInChinese) {
    struct Case {
        const char* expression;
        const char* shown;
    };
    const Case cases[] = {
        {"1+", "表达式末尾缺少运算数（第 3 个字符处）"},
        {"1/0", "除数为零"},
        {"(1", "缺少“)”（第 3 个字符处）"},
        {"'a'*2", "文字 'a' 不是数字"},
        {"1 @ 2", "意外的字符“@”（第 3 个字符处）"},
        {"int(1, 2)", "int() 须有 1 个参数（第 1 个字符处）"},
    };
    for (const Case& c : cases) {
        std::string message;
        try {
            EvalExpression(c.expression);
        } catch (const ExprError& e) {
            message = e.what();
        }
        ASSERT_FALSE(message.empty()) << c.expression;
        EXPECT_EQ(U(ReasonsInChinese(QString::fromStdString(message))), c.shown)
            << c.expression << ": " << message;
    }
}

}  // namespace
}  // namespace torvane
