#include "authoring/wizard.h"

#include <utility>

#include "authoring/htmlscan.h"
#include "util/strings.h"
#include "util/text.h"
#include "util/url.h"

namespace torvane {
namespace {

// The wizard knows no engine yet, so no encoding code: a page that is valid UTF-8 is taken as UTF-8
// (a GBK page of any length practically never is), any other as GBK.
std::string DecodeWizardPage(std::string_view bytes) {
    if (bytes.starts_with("\xEF\xBB\xBF"))
        bytes.remove_prefix(3);
    return IsValidUtf8(bytes) ? std::string(bytes) : GbkToUtf8(bytes);
}

}  // namespace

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

TemplateWizard::TemplateWizard(WizardKeywords keywords, WizardServices services)
    : keywords_(std::move(keywords)),
      services_(std::move(services)),
      fieldTemplates_(keywords_.fieldRows.size()) {}

void TemplateWizard::Log(const std::string& line) const {
    if (services_.log)
        services_.log(line);
}

WizardOutcome TemplateWizard::Browse(std::string_view address, const WizardOptions& options) {
    const std::string url(TrimBlanks(address));
    if (url.empty())
        return WizardOutcome::NoAddress;
    // The results of one run belong together: nothing of an earlier run but the field templates stays.
    links_ = {};
    listTemplate_.clear();
    listUrlTemplate_.clear();
    firstCompanyLink_.clear();
    secondCompanyLink_.clear();
    const WizardLog debugLog = options.debugMode ? services_.log : WizardLog();
    auto socket = [&](const std::string& u, bool referer) {
        return services_.socketDownloadPage ? services_.socketDownloadPage(u, referer) : std::string();
    };
    auto download = [&](const std::string& u) {
        return services_.downloadPage ? services_.downloadPage(u) : std::string();
    };

    Log("正在下载页面...");
    std::string page;
    if (options.refererSupport) {
        page = socket(url, false);
    } else {
        page = download(url);
        if (page.empty()) {
            Log("inet方式下载页面失败，尝试socket方式下载...");
            page = socket(url, false);
        }
    }
    if (page.empty()) {
        Log("下载页面失败，请检查您输入的网址或网络连接");
        return WizardOutcome::DownloadFailed;
    }
    Log("下载页面完成!");
    Log("正在分析分类页面,请稍候...!");
    {
        const HtmlScanner scanner(std::move(page), [&](std::string_view message, std::string_view) {
            if (debugLog)
                debugLog(std::string(message));
        });
        links_ = CollectLinks(scanner, keywords_.linkInnerTags, debugLog);
    }
    Log("分析页面分析完成!");

    Log("正在分析企业页面模板,请稍候...");
    ListTemplate list = DeriveListTemplate(links_, keywords_.companyName);
    if (list.pattern.empty()) {
        Log("企业页面模板分析失败!");
        return WizardOutcome::NoListTemplate;
    }
    listTemplate_ = std::move(list.pattern);
    firstCompanyLink_ = std::move(list.firstLink);
    secondCompanyLink_ = std::move(list.secondLink);
    Log("企业页面模板分析成功:" + listTemplate_);

    Log("正在分析企业列表模板,请稍候...");
    listUrlTemplate_ = DeriveListUrlTemplate(url, links_, services_.askNextPageUrl);
    if (listUrlTemplate_.empty()) {
        Log("企业列表模板分析失败!");
        return WizardOutcome::NoListUrlTemplate;
    }
    Log("企业列表模板分析成功:" + listUrlTemplate_);

    Log("正在验证企业列表模板及企业页面模板,请稍候...");
    const ListCheck check = CheckListTemplates(listUrlTemplate_, listTemplate_, download);
    if (!check.passed) {
        Log("企业列表模板及企业页面模板验证失败");
        return WizardOutcome::CheckFailed;
    }
    secondCompanyLink_ = check.lastLinkOnPage3;
    Log("企业列表模板及企业页面模板验证成功!");

    Log("正在分析企业信息采集模板...");
    // Each link is made absolute against the list page it was found on.
    auto companyPage = [&](const std::string& link) {
        return options.refererSupport ? socket(link, true) : download(link);
    };
    const CompanyPageTexts pageA = ReadCompanyPage(companyPage(JoinUrl(url, firstCompanyLink_)), debugLog);
    const CompanyPageTexts pageB =
        ReadCompanyPage(companyPage(JoinUrl(check.page3Url, secondCompanyLink_)), debugLog);
    DeriveFieldTemplates(pageA, pageB, keywords_, fieldTemplates_, services_.log);
    return WizardOutcome::Done;
}

}  // namespace torvane
