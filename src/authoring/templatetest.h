// Testing templates against pages: the engine editor's "匹配测试" (every field template of an
// engine, as the crawl cuts them but uncut) and the template test window "采集模板匹配测试" (one
// template of regular-expression alternatives on typed text or a downloaded page).
#pragma once

#include <QString>

#include <optional>
#include <string>
#include <vector>

#include "fetch/fetch.h"

namespace torvane {

// The page the editor's match test reads: through the plain-socket path without a referer when the
// engine uses it for its pages ("启用Referer支持" without "页面不启用"), else through DownloadPage;
// decoded as the engine's company pages (bm 1 and 3 UTF-8, others GBK). Empty when nothing came back.
std::string FetchTestPage(const std::string& url, bool referer, bool pageNoReferer, int bm,
                          const FetchOptions& options);

// The limit the match test cleans its results to.
inline constexpr std::size_t kMatchTestLimit = 8000;

// The match test of one template on a page: "#13" and "#10" turned into line breaks, matched with
// MatchTest, the result cleaned with CleanField to kMatchTestLimit.
std::string MatchTestResult(const std::string& page, const std::string& storedTemplate);

// --- the template test window ---

// The check before a test, in order: testing typed text with empty (trimmed) text gives
// "输入字符不能为空"; an empty (trimmed) template "采集模板不能为空". nullopt when the test can run.
std::optional<QString> CheckTemplateTest(bool typedText, const QString& text, const QString& storedTemplate);

// The page a test of a web page reads: DownloadPage, or the plain-socket path sending a referer;
// decoded from UTF-8 when utf8 is set, else from GBK.
std::string FetchTemplateTestPage(const std::string& url, bool socketWay, bool utf8,
                                  const FetchOptions& options);

// The template test: "#13" and "#10" turned into line breaks, the template split at "||", and for
// each alternative in order the group 1 of every match joined by "^"; the first alternative with a
// result gives it. "(:SP:)" is not interpreted. "匹配失败" when no alternative gives a result.
QString TemplateTestResult(const std::string& input, const QString& storedTemplate);

}  // namespace torvane
