/*
 * Fetches pages and runs templates on them for the match test, the template test window and the
 * automatic setting. Each download goes through FetchDecodedPage(), which gives a page without
 * text an error, so RunMatchTest() and RunAutoSet() only have to ask ok() before they go on. The
 * match test cuts with MatchTest() and CleanField(), while the test window runs its own loop over
 * the alternatives in TemplateTestResult(). Both decode the stored template first. No state is
 * kept between calls; what a run found travels in the struct it returns.
 */
#include "authoring/templatetest.h"

#include "crawl/match.h"
#include "fetch/decode.h"
#include "store/engine.h"
#include "util/regex.h"
#include "util/strings.h"

namespace torvane {

TestPage FetchDecodedPage(const std::string& url, bool socketPath, bool referer, int bm, PageKind kind,
                          const FetchOptions& options) {
    // The referer choice counts on the socket path only; FetchPage() is not given it.
    const FetchResult r = socketPath ? FetchPageBySocket(url, referer, options) : FetchPage(url, options);
    TestPage page{url, DecodePage(r.body, bm, kind), {}};
    // Only missing text makes a failure: a page that came with status 404 and a body stays ok()
    // and can be tested. For an empty one the fetch's own reason goes first, then a status from
    // 400 up, then the plain statement.
    if (page.page.empty()) {
        page.error = !r.error.empty()  ? r.error
                     : r.status >= 400 ? "HTTP " + std::to_string(r.status) + ", the page is empty"
                                       : "the page is empty";
    }
    return page;
}

QString PageFailureMessage(const TestPage& page) {
    return QStringLiteral("无法获取页面：%1\n%2")
        .arg(QString::fromStdString(page.url), QString::fromStdString(page.error));
}

TestPage FetchTestPage(const std::string& url, bool referer, bool pageNoReferer, int bm,
                       const FetchOptions& options) {
    // The socket path needs referer set and pageNoReferer clear; with both set the page comes
    // through FetchPage(). The referer argument is false in either case.
    return FetchDecodedPage(url, referer && !pageNoReferer, false, bm, PageKind::Company, options);
}

std::string MatchTestResult(const std::string& page, const std::string& storedTemplate) {
    return CleanField(MatchTest(page, DecodeTemplateText(storedTemplate)), kMatchTestLimit);
}

MatchTestRow MatchTestOf(const std::string& page, const std::string& storedTemplate, CompanyField field) {
    const TemplateKind kind = field == CompanyField::Name ? TemplateKind::CompanyName : TemplateKind::Field;
    // The fault is looked for before matching, so that a template that does not compile is
    // reported as such and not shown as an empty result.
    if (auto fault = FindTemplateFault(kind, storedTemplate))
        return {{}, std::move(fault)};
    return {MatchTestResult(page, storedTemplate), std::nullopt};
}

QString TemplateFaultText(const TemplateFault& fault) {
    return QStringLiteral("模板无效：%1\n%2")
        .arg(QString::fromStdString(fault.expression), QString::fromStdString(fault.reason));
}

MatchTestRun RunMatchTest(const std::string& url, const EngineForm& form, const FetchOptions& options) {
    MatchTestRun run;
    run.page = FetchTestPage(url, form.referer, form.pageNoReferer, form.encoding, options);
    if (!run.page.ok())
        return run;
    for (const TemplateRow& row : form.templates)
        run.rows.push_back(MatchTestOf(run.page.page, row.text.toStdString(), row.field));
    return run;
}

AutoSetRun RunAutoSet(const EngineForm& form, const std::string& maxPageRules, FetchOptions options,
                      std::shared_ptr<std::atomic<bool>> cancel) {
    AutoSetRun run;
    const int bm = form.encoding;
    // options is this function's own copy, so the caller's stays as it was. The same flag goes to
    // the downloads here and to AutoSetTemplates() below, which stops both the transfer and the
    // steps between.
    options.cancel = cancel;
    // The setting fetches its pages one after another and stops at the first that does not come.
    const AutoSetFetcher fetch = [&](const std::string& url, PageKind kind) {
        TestPage page = FetchDecodedPage(url, false, false, bm, kind, options);
        // The page is noted before its text is moved out in the return, and the caller gets an
        // empty string, which is how AutoSetTemplates() sees the failure.
        if (!page.ok())
            run.failedPage = page;
        return std::move(page.page);
    };
    run.outcome = AutoSetTemplates(form, maxPageRules, fetch, cancel.get());
    return run;
}

std::optional<QString> AutoSetStopMessage(const AutoSetRun& run) {
    using Stop = AutoSetOutcome::Stop;
    switch (run.outcome.stop) {
        case Stop::IndexPageEmpty:
        case Stop::ListPageEmpty:
        case Stop::CompanyPageEmpty:
            if (run.failedPage)
                return PageFailureMessage(*run.failedPage);
            return std::nullopt;
        case Stop::NoCompanyLink:
            return QStringLiteral("列表页中没有找到企业页面的链接：%1")
                .arg(QString::fromStdString(run.outcome.listPageUrl));
        case Stop::None:
        case Stop::BadListUrl:
        case Stop::Cancelled:
            return std::nullopt;
    }
    return std::nullopt;
}

std::optional<QString> CheckTemplateTest(bool typedText, const QString& text, const QString& url,
                                         const QString& storedTemplate) {
    if (typedText && text.trimmed().isEmpty())
        return QStringLiteral("输入字符不能为空");
    if (!typedText && url.trimmed().isEmpty())
        return QStringLiteral("网址不能为空!");
    if (storedTemplate.trimmed().isEmpty())
        return QStringLiteral("采集模板不能为空");
    // Decoding comes before the split, as in TemplateTestResult(), so the expressions checked here
    // are the ones that will run.
    const std::string decoded = DecodeTemplateText(storedTemplate.toStdString());
    for (const std::string& alternative : SplitText(decoded, "||")) {
        if (const std::string reason = regex::CompileError(alternative); !reason.empty())
            return QStringLiteral("采集模板无效：%1\n%2")
                .arg(QString::fromStdString(alternative), QString::fromStdString(reason));
    }
    return std::nullopt;
}

TestPage FetchTemplateTestPage(const std::string& url, bool socketWay, bool utf8,
                               const FetchOptions& options) {
    return FetchDecodedPage(url, socketWay, true, utf8 ? kEncodingUtf8 : kEncodingGbk, PageKind::Company,
                            options);
}

QString TemplateTestResult(const std::string& input, const QString& storedTemplate) {
    const std::string decoded = DecodeTemplateText(storedTemplate.toStdString());
    // With the template "a(\d)||b(\d)" and the input "b1b2", the first alternative matches nothing
    // and the second gives "1^2".
    for (const std::string& alternative : SplitText(decoded, "||")) {
        const auto compiled = regex::Compile(alternative);
        if (!compiled)
            continue;
        std::string joined;
        bool first = true;
        regex::ForEachMatch(*compiled, input, [&](const regex::RegexMatch& m) {
            // A flag, not joined.empty(), decides on the separator: when the first group is empty
            // and the second is "x" the result is "^x", which keeps the count of matches readable.
            if (!first)
                joined += '^';
            joined += m.Group(1);
            first = false;
            return true;
        });
        // A single match with an empty group leaves joined empty and so passes on to the next
        // alternative, just like no match.
        if (!joined.empty())
            return QString::fromStdString(joined);
    }
    return QStringLiteral("匹配失败");
}

}  // namespace torvane
