// Testing templates against pages: the engine editor's "匹配测试" (every field template of an
// engine, as the crawl cuts them but uncut) and the template test window "采集模板匹配测试" (one
// template of regular-expression alternatives on typed text or a downloaded page); and the pages
// the editor's "自动设置所有对应" reads. A page that cannot be fetched is said, with the reason: a
// test on nothing would look like a template that finds nothing.
#pragma once

#include <QString>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "authoring/templateproposal.h"
#include "crawl/match.h"
#include "fetch/fetch.h"
#include "store/company.h"

namespace torvane {

// A page fetched for a test or for the automatic setting.
struct TestPage {
    std::string url;
    std::string page;   // decoded text; empty when nothing came back
    std::string error;  // why nothing came back: the fetch's reason, or "the page is empty"
    bool ok() const { return error.empty(); }
};

// Fetches url by the chosen path (the plain-socket one, sending a referer or not, or DownloadPage)
// and decodes it by the encoding index bm as a page of that kind.
TestPage FetchDecodedPage(const std::string& url, bool socketPath, bool referer, int bm, PageKind kind,
                          const FetchOptions& options);

// "无法获取页面：<url>" and the reason on the next line.
QString PageFailureMessage(const TestPage& page);

// The page the editor's match test reads: through the plain-socket path without a referer when the
// engine uses it for its pages ("启用Referer支持" without "页面不启用"), else through DownloadPage;
// decoded as the engine's company pages (bm 1 and 3 UTF-8, others GBK).
TestPage FetchTestPage(const std::string& url, bool referer, bool pageNoReferer, int bm,
                       const FetchOptions& options);

// The limit the match test cleans its results to.
inline constexpr std::size_t kMatchTestLimit = 8000;

// The match test of one template on a page: "#13" and "#10" turned into line breaks, matched with
// MatchTest, the result cleaned with CleanField to kMatchTestLimit.
std::string MatchTestResult(const std::string& page, const std::string& storedTemplate);

// One row of the match test: the template of the field on the page, or, when a regular expression
// of the template does not compile, that fault (and no result).
struct MatchTestRow {
    std::string result;
    std::optional<TemplateFault> fault;
};
MatchTestRow MatchTestOf(const std::string& page, const std::string& storedTemplate, CompanyField field);

// What the match test shows for a row whose template does not compile: "模板无效：" and the fault.
QString TemplateFaultText(const TemplateFault& fault);

// The editor's match test: the page at url fetched as FetchTestPage does for the form's referer
// options and encoding, and then one row for each of the form's templates (none when the page did
// not come).
struct MatchTestRun {
    TestPage page;
    std::vector<MatchTestRow> rows;
};
MatchTestRun RunMatchTest(const std::string& url, const EngineForm& form, const FetchOptions& options);

// --- the automatic setting ---

// The automatic setting of the editor (AutoSetTemplates) with the pages fetched through DownloadPage
// and decoded by the form's encoding. When it stopped because a page did not come, failedPage says
// which one and why. Setting *cancel (when given) gives up the download under way and the run.
struct AutoSetRun {
    AutoSetOutcome outcome;
    std::optional<TestPage> failedPage;
};
AutoSetRun RunAutoSet(const EngineForm& form, const std::string& maxPageRules, FetchOptions options,
                      std::shared_ptr<std::atomic<bool>> cancel = {});

// What the editor tells the user when the automatic setting stopped without proposing: the page
// that could not be fetched and why, or that the list page holds no company link; nullopt when it
// went through (or stopped at the list-page address, which the editor reports itself).
std::optional<QString> AutoSetStopMessage(const AutoSetRun& run);

// --- the template test window ---

// The check before a test, in order: testing typed text with empty (trimmed) text gives
// "输入字符不能为空"; testing a page with an empty (trimmed) address "网址不能为空!"; an empty
// (trimmed) template "采集模板不能为空"; an alternative that does not compile as a regular
// expression "采集模板无效：", the alternative and the reason. nullopt when the test can run.
std::optional<QString> CheckTemplateTest(bool typedText, const QString& text, const QString& url,
                                         const QString& storedTemplate);

// The page a test of a web page reads: DownloadPage, or the plain-socket path sending a referer;
// decoded from UTF-8 when utf8 is set, else from GBK.
TestPage FetchTemplateTestPage(const std::string& url, bool socketWay, bool utf8,
                               const FetchOptions& options);

// The template test: "#13" and "#10" turned into line breaks, the template split at "||", and for
// each alternative in order the group 1 of every match joined by "^"; the first alternative with a
// result gives it. "(:SP:)" is not interpreted. "匹配失败" when no alternative gives a result.
QString TemplateTestResult(const std::string& input, const QString& storedTemplate);

}  // namespace torvane
