/*
 * Runs the wizard's analysis from one typed list page to a set of templates, with downloads, the
 * user's question and the log supplied as functions. Browse fetches and scans the typed page,
 * derives candidate list templates and one list-page URL template, then tests the candidates in
 * order against further list pages and two company pages. Findings stay in local variables until a
 * candidate passes, and are then stored together. Missing services are tolerated: a download
 * without one counts as a failed download, and a log line without one is dropped.
 */
#include "authoring/wizard.h"

#include <map>
#include <utility>

#include "authoring/htmlscan.h"
#include "authoring/wizardengine.h"
#include "util/strings.h"
#include "util/text.h"
#include "util/url.h"

namespace torvane {
namespace {

// The wizard knows no engine yet, so no encoding code: a page that is valid UTF-8 is taken as UTF-8
// (a GBK page of any length practically never is), any other as GBK.
std::string DecodeWizardPage(std::string_view bytes) {
    // The byte order mark is itself valid UTF-8 and would otherwise stay as the first character of
    // the page. Only the view moves; the caller's bytes are untouched.
    if (bytes.starts_with("\xEF\xBB\xBF"))
        bytes.remove_prefix(3);
    return IsValidUtf8(bytes) ? std::string(bytes) : GbkToUtf8(bytes);
}

}  // namespace

// The download functions capture their own copy of options, because they are called long after
// this function has returned and the caller's reference may be gone.
WizardServices NetworkWizardServices(const FetchOptions& options, AskNextPageUrl askNextPageUrl,
                                     WizardLog log) {
    WizardServices services;
    services.downloadPage = [options](const std::string& url) {
        return DecodeWizardPage(DownloadPage(url, options));
    };
    services.socketDownloadPage = [options](const std::string& url, bool referer) {
        return DecodeWizardPage(SocketDownloadPage(url, referer, options));
    };
    services.askNextPageUrl = std::move(askNextPageUrl);
    services.log = std::move(log);
    return services;
}

// fieldTemplates_ is sized from the member keywords_, since the parameter has already been moved
// from. This relies on keywords_ being declared before fieldTemplates_ in the class, as members
// are initialised in declaration order. Each row starts with an empty template.
TemplateWizard::TemplateWizard(WizardKeywords keywords, WizardServices services, std::string maxPageRules)
    : keywords_(std::move(keywords)),
      services_(std::move(services)),
      maxPageRules_(std::move(maxPageRules)),
      fieldTemplates_(keywords_.fieldRows.size()) {}

// Only the steps about a single field use the number: FieldMatched with field 3 gives "模板3匹配成功!".
// The found and trying steps append detail, and Debug leaves the switch to return detail alone.
std::string WizardLogText(const WizardLogLine& line) {
    const std::string n = std::to_string(line.field);
    switch (line.step) {
        case WizardStep::Downloading:
            return "正在下载页面...";
        case WizardStep::RetryingOverSocket:
            return "inet方式下载页面失败，尝试socket方式下载...";
        case WizardStep::DownloadFailed:
            return "下载页面失败，请检查您输入的网址或网络连接";
        case WizardStep::Downloaded:
            return "下载页面完成!";
        case WizardStep::ScanningListPage:
            return "正在分析分类页面,请稍候...!";
        case WizardStep::ListPageScanned:
            return "分析页面分析完成!";
        case WizardStep::FindingListTemplate:
            return "正在分析企业页面模板,请稍候...";
        case WizardStep::ListTemplateFailed:
            return "企业页面模板分析失败!";
        case WizardStep::ListTemplateFound:
            return "企业页面模板分析成功:" + line.detail;
        case WizardStep::FindingListUrlTemplate:
            return "正在分析企业列表模板,请稍候...";
        case WizardStep::ListUrlTemplateFailed:
            return "企业列表模板分析失败!";
        case WizardStep::ListUrlTemplateFound:
            return "企业列表模板分析成功:" + line.detail;
        case WizardStep::TryingListTemplate:
            return "改用企业页面模板:" + line.detail;
        case WizardStep::Verifying:
            return "正在验证企业列表模板及企业页面模板,请稍候...";
        case WizardStep::Verified:
            return "企业列表模板及企业页面模板验证成功!";
        case WizardStep::FindingFieldTemplates:
            return "正在分析企业信息采集模板...";
        case WizardStep::VerifyFailed:
            return "企业列表模板及企业页面模板验证失败";
        case WizardStep::FieldMatched:
            return "模板" + n + "匹配成功!";
        case WizardStep::FieldsMatched:
            return "模板匹配完成!";
        case WizardStep::RepairingField:
            return "正在修补匹配模板" + n + "!";
        case WizardStep::FieldFailed:
            return "模板" + n + "匹配失败!";
        case WizardStep::Debug:
            break;
    }
    return line.detail;
}

// The test is needed because calling an empty std::function throws.
void TemplateWizard::Log(WizardStep step, std::string detail) const {
    if (services_.log)
        services_.log({.step = step, .detail = std::move(detail)});
}

WizardOutcome TemplateWizard::Browse(std::string_view address, const WizardOptions& options) {
    const std::string url(TrimBlanks(address));
    if (url.empty())
        return WizardOutcome::NoAddress;
    // The results of one run belong together: nothing of an earlier run but the field templates stays.
    links_ = {};
    listTemplate_.clear();
    listUrlTemplate_.clear();
    pageCount_.reset();
    firstCompanyLink_.clear();
    secondCompanyLink_.clear();
    // Outside debug mode this is an empty function, so the helpers it is handed to have nowhere to
    // write their texts and links.
    const WizardLog debugLog = options.debugMode ? services_.log : WizardLog();
    // A missing service gives the same empty text as a failed download, so the code below has one
    // case to test.
    auto socket = [&](const std::string& u, bool referer) {
        return services_.socketDownloadPage ? services_.socketDownloadPage(u, referer) : std::string();
    };
    auto download = [&](const std::string& u) {
        return services_.downloadPage ? services_.downloadPage(u) : std::string();
    };
    // The list templates tried in turn share list pages 1 and 3 and often company pages: each of
    // them is fetched once a run, by the path it is to come through (the socket path: true).
    std::map<std::pair<bool, std::string>, std::string> fetched;
    // An empty result is remembered too: a page that failed for one candidate is not requested
    // again for the next. The map lives for one run, so the next Browse fetches afresh. The page
    // typed by the user is fetched outside it.
    auto fetchOnce = [&](bool socketPath, const std::string& u) -> std::string {
        auto it = fetched.find({socketPath, u});
        if (it == fetched.end())
            it = fetched.emplace(std::pair(socketPath, u), socketPath ? socket(u, true) : download(u)).first;
        return it->second;
    };
    const PageDownload listPage = [&](const std::string& u) { return fetchOnce(false, u); };

    Log(WizardStep::Downloading);
    std::string page;
    // With Referer support the socket path is the sole attempt. Otherwise the ordinary download
    // goes first and the socket is tried when it brings nothing. Both socket calls leave out the
    // Referer line for this first page.
    if (options.refererSupport) {
        page = socket(url, false);
    } else {
        page = download(url);
        if (page.empty()) {
            Log(WizardStep::RetryingOverSocket);
            page = socket(url, false);
        }
    }
    if (page.empty()) {
        Log(WizardStep::DownloadFailed);
        return WizardOutcome::DownloadFailed;
    }
    Log(WizardStep::Downloaded);
    Log(WizardStep::ScanningListPage);
    {
        const HtmlScanner scanner(page, [&](std::string_view message, std::string_view) {
            if (debugLog)
                debugLog({.detail = std::string(message)});
        });
        links_ = CollectLinks(scanner, keywords_.linkInnerTags, debugLog);
    }
    Log(WizardStep::ListPageScanned);

    Log(WizardStep::FindingListTemplate);
    const std::vector<ListTemplate> candidates = ListTemplateCandidates(links_, keywords_.companyName);
    if (candidates.empty()) {
        Log(WizardStep::ListTemplateFailed);
        return WizardOutcome::NoListTemplate;
    }
    // The first candidate is logged as found before it has been tested; the loop below logs the
    // later ones when it turns to them, hence its i > 0.
    Log(WizardStep::ListTemplateFound, candidates.front().pattern);

    Log(WizardStep::FindingListUrlTemplate);
    // Derived once, ahead of the loop, because it does not depend on the candidate. The user may
    // be asked for an address here, and trying several candidates does not repeat the question.
    const std::string listUrlTemplate = DeriveListUrlTemplate(url, links_, services_.askNextPageUrl);
    if (listUrlTemplate.empty()) {
        Log(WizardStep::ListUrlTemplateFailed);
        return WizardOutcome::NoListUrlTemplate;
    }
    Log(WizardStep::ListUrlTemplateFound, listUrlTemplate);

    // Each link is made absolute against the list page it was found on.
    auto companyPage = [&](const std::string& link) { return fetchOnce(options.refererSupport, link); };
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const ListTemplate& candidate = candidates[i];
        if (i > 0)
            Log(WizardStep::TryingListTemplate, candidate.pattern);
        Log(WizardStep::Verifying);
        const ListCheck check = CheckListTemplates(listUrlTemplate, candidate.pattern, listPage);
        if (check.passed) {
            // The two samples are meant to be different companies: the first link of the candidate
            // on the typed page and the last one on list page 3. Each is joined to its own list
            // page, since a relative link would otherwise resolve against the wrong directory.
            const CompanyPageTexts pageA =
                ReadCompanyPage(companyPage(JoinUrl(url, candidate.firstLink)), debugLog);
            const CompanyPageTexts pageB =
                ReadCompanyPage(companyPage(JoinUrl(check.page3Url, check.lastLinkOnPage3)), debugLog);
            // The field templates of this list template are kept only when they cut its companies.
            std::vector<std::string> templates = fieldTemplates_;
            // Field lines are held back until the candidate passes. A rejected one thus logs no
            // field results, and an accepted one logs Verified first, although its field templates
            // were derived before that.
            std::vector<WizardLogLine> fieldLog;
            DeriveFieldTemplates(pageA, pageB, keywords_, templates,
                                 [&](const WizardLogLine& line) { fieldLog.push_back(line); });
            if (TemplatesCutCompanies(templates, keywords_.fieldRows, pageA, pageB)) {
                Log(WizardStep::Verified);
                Log(WizardStep::FindingFieldTemplates);
                if (services_.log)
                    for (const WizardLogLine& line : fieldLog)
                        services_.log(line);
                // The one place where a proposal is stored, after all tests have passed.
                // listUrlTemplate_ must be set before ProposedPageCount reads it; links_ and page
                // both belong to the typed page.
                listTemplate_ = candidate.pattern;
                listUrlTemplate_ = listUrlTemplate;
                firstCompanyLink_ = candidate.firstLink;
                secondCompanyLink_ = check.lastLinkOnPage3;
                fieldTemplates_ = std::move(templates);
                pageCount_ = ProposedPageCount(listUrlTemplate_, url, links_, page, maxPageRules_);
                return WizardOutcome::Done;
            }
        }
        // Reached both when the list pages fail the check and when the field templates do not cut
        // the companies. With two candidates of which the second passes, the log reads Verifying,
        // VerifyFailed, TryingListTemplate, Verifying, Verified.
        Log(WizardStep::VerifyFailed);
    }
    // No candidate passed, so the list templates and page count are still empty from the reset at
    // the start, and fieldTemplates_ was never touched because each attempt worked on a copy.
    return WizardOutcome::CheckFailed;
}

}  // namespace torvane
