// End-to-end crawls against the demo directory site served in-process, and the crawl's building
// blocks (company rows, engine files).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <map>
#include <set>

#include "authoring/enginefile.h"
#include "authoring/engineio.h"
#include "crawl/company.h"
#include "crawl/crawlstore.h"
#include "crawl/enginelist.h"
#include "crawl/resultlist.h"
#include "crawl/search.h"
#include "demo-site/demo_site.h"
#include "store/database.h"
#include "store/install.h"
#include "store/startup.h"
#include "support/demo_data.h"
#include "support/demo_site_suite.h"
#include "support/raw_http_server.h"
#include "util/cipher.h"
#include "util/datafolder.h"
#include "util/deployment.h"
#include "util/strings.h"

namespace torvane {
namespace {

using demo::CategoryKind;
using demo::DemoSite;

constexpr int kDemoRegion = 9000;

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// A fresh data folder with the shipped databases whose demo engines point at the given site.
class DataFolderFixture : public testing::DemoDataFolder {
public:
    explicit DataFolderFixture(const DemoSite& site) : DemoDataFolder(site) { EXPECT_TRUE(ok()); }
};

// One search over a list, driven the way the windows drive it.
struct SearchHarness {
    EngineListModel categoryList{false};
    EngineListModel keywordList{true};
    ResultListModel results;
    Crawler crawler{&categoryList, &keywordList, &results};

    explicit SearchHarness(CrawlSettings settings = {}) { crawler.setSettings(settings); }

    void runToEnd(SearchTab tab = SearchTab::Category, const QString& keyword = {}) {
        ASSERT_TRUE(crawler.B1Click(tab, keyword).isEmpty());
        crawler.waitForSearchEnd();
        crawler.waitForThreads();
    }
    static bool waitUntil(const std::function<bool()>& done, int ms) {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return done();
    }
};

struct StoredCompany {
    int engineId;
    std::string name, tel, notefrom;
};

std::vector<StoredCompany> StoredCompanies() {
    std::vector<StoredCompany> out;
    QSqlQuery q(Database(DbFile::Cominfo));
    EXPECT_TRUE(q.exec(QStringLiteral("SELECT engineid, name, tel, notefrom FROM cominfo ORDER BY id")));
    while (q.next())
        out.push_back({q.value(0).toInt(), q.value(1).toString().toStdString(),
                       q.value(2).toString().toStdString(), q.value(3).toString().toStdString()});
    return out;
}

int StoredZt(int engineId) {
    EngineProgress p;
    EXPECT_TRUE(ReadEngineProgress(engineId, &p));
    return p.zt;
}

// Inserts a category engine under the demo region and returns its id.
int AddEngine(const QString& name, const QString& tableurl, const QString& listTemplate, int pageCount,
              int wcpage, const QString& nameTemplate, int pageIndex = 0) {
    const int id = NextID(QStringLiteral("engine"), QStringLiteral("id"), DbFile::Main).toInt();
    QSqlQuery q(Database(DbFile::Main));
    q.prepare(
        QStringLiteral("INSERT INTO engine (id, name, dq, hy, bz, sort, tableurl, tabletemplate, pagecount, "
                       "wcpage, zt, comname, "
                       "comtel, pageindex) VALUES (:id, :name, :dq, 0, 0, :sort, :url, :tmpl, :pc, :wc, :zt, "
                       ":cn, :tel, :pi)"));
    q.bindValue(QStringLiteral(":id"), id);
    q.bindValue(QStringLiteral(":name"), name);
    q.bindValue(QStringLiteral(":dq"), kDemoRegion + 100);
    q.bindValue(QStringLiteral(":sort"), id);
    q.bindValue(QStringLiteral(":url"), tableurl);
    q.bindValue(QStringLiteral(":tmpl"), listTemplate);
    q.bindValue(QStringLiteral(":pc"), pageCount);
    q.bindValue(QStringLiteral(":wc"), wcpage);
    q.bindValue(QStringLiteral(":zt"), wcpage > 0 ? kStatusPaused : kStatusWaiting);
    q.bindValue(QStringLiteral(":cn"), Q(EncipherText(nameTemplate.toStdString())));
    q.bindValue(QStringLiteral(":tel"), QStringLiteral("电话：(:SP:)<"));
    q.bindValue(QStringLiteral(":pi"), pageIndex);
    EXPECT_TRUE(q.exec());
    return id;
}

class CrawlTest : public testing::DemoSiteSuite {
protected:
    // Every demo company of each engine's category, keyed by engine id.
    static std::map<int, std::set<std::string>> ExpectedByEngine(const DemoSite& site) {
        std::map<int, std::set<std::string>> expected;
        EngineListModel list(false);
        list.LoadEngineList(0, kDemoRegion);
        for (int row = 0; row < list.count(); ++row) {
            const TEngine& e = list.engine(row);
            for (const demo::Category& c : site.directory().categories()) {
                if (e.NAME.find(c.name) == std::string::npos)
                    continue;
                for (int id : c.companyIds)
                    expected[e.ID].insert(site.directory().Find(id)->name);
            }
        }
        return expected;
    }

    // The stored companies are exactly the expected ones, each once, with the directory's telephone.
    static void ExpectStoredExactlyOnce(const DemoSite& site) {
        const auto expected = ExpectedByEngine(site);
        ASSERT_EQ(expected.size(), 7u);
        std::map<std::string, const demo::Company*> byName;
        for (const demo::Company& c : site.directory().companies())
            byName[c.name] = &c;
        std::map<int, std::multiset<std::string>> stored;
        for (const StoredCompany& c : StoredCompanies()) {
            stored[c.engineId].insert(c.name);
            auto it = byName.find(c.name);
            ASSERT_NE(it, byName.end()) << c.name;
            EXPECT_EQ(c.tel, it->second->tel) << c.name;
        }
        for (const auto& [engineId, names] : expected) {
            const std::multiset<std::string> want(names.begin(), names.end());
            EXPECT_EQ(stored[engineId], want) << "engine " << engineId;
            EXPECT_EQ(CountCompanies(engineId), static_cast<long long>(names.size()));
        }
    }

    static std::vector<std::string> ListPathsRequested(const DemoSite& site) {
        std::vector<std::string> paths;
        for (const demo::RequestRecord& r : site.Requests())
            if (r.path.find("list") != std::string::npos)
                paths.push_back(r.target);
        return paths;
    }

    static const demo::Category& CategoryOfKind(CategoryKind kind) {
        for (const demo::Category& c : site_->directory().categories())
            if (c.kind == kind)
                return c;
        throw std::runtime_error("no such category");
    }
};

TEST_F(CrawlTest, DemoRegionStoresEveryCompanyExactlyOnce) {
    DataFolderFixture data(*site_);
    CrawlSettings settings;
    settings.autoSaveRows = 20;  // saves in the middle of list pages, so the filter must survive them
    SearchHarness h(settings);
    h.categoryList.LoadEngineList(0, kDemoRegion);
    ASSERT_EQ(h.categoryList.count(), 7);
    h.runToEnd();
    for (int row = 0; row < h.categoryList.count(); ++row) {
        EXPECT_EQ(h.categoryList.statusText(row), QStringLiteral("搜索完成"));
        EXPECT_EQ(StoredZt(h.categoryList.engine(row).ID), kStatusDone);
    }
    ExpectStoredExactlyOnce(*site_);

    // A two-page job stores its first address as the source; the "javascript:" link is excluded.
    bool sawTwoPageJob = false;
    for (const StoredCompany& c : StoredCompanies()) {
        EXPECT_EQ(c.notefrom.find('^'), std::string::npos);
        if (c.engineId == 9005) {
            sawTwoPageJob = true;
            EXPECT_NE(c.notefrom.find("/co/"), std::string::npos) << c.notefrom;
        }
    }
    EXPECT_TRUE(sawTwoPageJob);
    for (const demo::RequestRecord& r : site_->Requests())
        EXPECT_EQ(r.target.find("javascript"), std::string::npos);
}

TEST_F(CrawlTest, DebugModeWritesTheDetailLines) {
    DataFolderFixture data(*site_);
    SearchHarness h;
    h.categoryList.LoadEngineList(0, kDemoRegion);
    h.categoryList.setAllChecked(false);
    h.categoryList.setChecked(0, true);  // mixed links with a link repeated on every page
    h.crawler.setDebugMode(true);
    QStringList lines;
    QObject::connect(&h.crawler, &Crawler::debugLine, [&](const QString& l) { lines << l; });
    h.runToEnd();
    auto count = [&](const char* prefix) {
        return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const QString& l) {
            return l.startsWith(QString::fromUtf8(prefix));
        }));
    };
    EXPECT_EQ(count("列表页面："), 3);
    EXPECT_EQ(count("页面模板："), 3);
    EXPECT_GT(count("页面："), 45);
    EXPECT_GE(count("过滤重复："), 2);  // the repeated link on pages 2 and 3
    EXPECT_GT(count("匹配的页面："), 0);
    EXPECT_EQ(count("出错页面:"), 0);
    EXPECT_EQ(CountCompanies(h.categoryList.engine(0).ID), 45);
    h.crawler.setDebugMode(false);
}

// The memo says why a page came back empty, cut or as an error page.
TEST_F(CrawlTest, DebugModeSaysWhyAPageIsEmptyCutOrAnErrorPage) {
    DataFolderFixture data(*site_);
    testing::RawHttpServer big([](testing::RawHttpServer::Exchange& ex) {
        ex.Send("HTTP/1.1 200 OK\r\nContent-Length: 3145728\r\n\r\n" + std::string(3 << 20, 'x'));
    });
    int closedPort = 0;
    {
        testing::RawHttpServer gone([](testing::RawHttpServer::Exchange&) {});
        closedPort = gone.port();
    }
    const std::string refused = "http://127.0.0.1:" + std::to_string(closedPort) + "/list_1.html";
    const std::string missing = site_->BaseUrl() + "/nosuch_1.html";
    const std::string large = big.Url("/big_1.html");
    for (const std::string& url : {refused, missing, large}) {
        AddEngine(QStringLiteral("说明"), Q(ReplaceAll(url, "_1.html", "_(PAGENUM).html")),
                  QStringLiteral("<a href=\"(.*?)\">"), 1, 0, QStringLiteral("<title>(.*?)</title>"));
    }
    CrawlSettings settings;
    settings.maxPageMB = 1;
    SearchHarness h(settings);
    h.categoryList.LoadEngineList(0, kDemoRegion + 100);
    ASSERT_EQ(h.categoryList.count(), 3);
    h.crawler.setDebugMode(true);
    QStringList lines;
    QObject::connect(&h.crawler, &Crawler::debugLine, [&](const QString& l) { lines << l; });
    h.runToEnd();
    auto has = [&](const std::string& prefix, const std::string& reason) {
        return std::any_of(lines.begin(), lines.end(), [&](const QString& l) {
            return l.startsWith(Q(prefix)) && l.contains(Q(reason));
        });
    };
    EXPECT_TRUE(has("下载失败：" + refused, "connection refused")) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(has("页面出错：" + missing, "(HTTP 404)"));
    EXPECT_TRUE(has("页面截断：" + large, "(HTTP 200, body cut at 1048576 bytes)"));
}

TEST_F(CrawlTest, ListUrlsAreWalkedInOrderAndResumeFromTheSavedPage) {
    DataFolderFixture data(*site_);
    const demo::Category& a = CategoryOfKind(CategoryKind::MixedLinks);
    const demo::Category& b = CategoryOfKind(CategoryKind::RelativeLinks);
    const QString base = Q(site_->BaseUrl());
    const QString urls = base + QStringLiteral("/list/") + Q(a.slug) + QStringLiteral("_(PAGENUM).html^") +
                         base + QStringLiteral("/co/list_") + Q(b.slug) + QStringLiteral("_(PAGENUM).html");
    struct Case {
        int wcpage;
        int pageCount;
        QString tableurl;
        std::vector<std::string> expected;
        int pageIndex = 0;
    };
    const QString single = base + QStringLiteral("/list/") + Q(a.slug) + QStringLiteral("_(PAGENUM).html");
    const Case cases[] = {
        {0, 2, urls, {a.ListPath(1), a.ListPath(2), b.ListPath(1), b.ListPath(2)}},
        {1, 3, single, {a.ListPath(2), a.ListPath(3)}},
        {3, 3, single, {}},
        // Saved progress beyond the list URLs (the engine was edited): it starts again.
        {1, 2, urls, {a.ListPath(1), a.ListPath(2), b.ListPath(1), b.ListPath(2)}, 7},
        // A page whose number expression cannot be evaluated is skipped; the engine goes on.
        {0,
         3,
         single + QStringLiteral("?d=<6/((PAGENUM)-1)>"),
         {a.ListPath(2) + "?d=6", a.ListPath(3) + "?d=3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wcpage);
        // Ids are reused after a delete, so the companies of the previous case go too.
        QSqlQuery(Database(DbFile::Main)).exec(QStringLiteral("DELETE FROM engine WHERE dq=9100"));
        QSqlQuery(Database(DbFile::Cominfo)).exec(QStringLiteral("DELETE FROM cominfo"));
        // An empty list template makes every list page one job, so only list pages are requested.
        const int id = AddEngine(QStringLiteral("顺序"), c.tableurl, QString(), c.pageCount, c.wcpage,
                                 QStringLiteral("<title>(.*?)</title>"), c.pageIndex);
        site_->ClearRequests();
        SearchHarness h;
        h.categoryList.LoadEngineList(0, kDemoRegion + 100);
        ASSERT_EQ(h.categoryList.count(), 1);
        h.runToEnd();
        EXPECT_EQ(ListPathsRequested(*site_), c.expected);
        EXPECT_EQ(h.categoryList.statusText(0), QStringLiteral("搜索完成"));
        EXPECT_EQ(StoredZt(id), kStatusDone);
    }
}

TEST_F(CrawlTest, NeverMoreEnginesAtOnceThanMaxSearchAndInListOrder) {
    DataFolderFixture data(*site_);
    CrawlSettings settings;
    settings.maxSearch = 2;
    SearchHarness h(settings);
    h.categoryList.LoadEngineList(0, kDemoRegion);
    int most = 0;
    std::vector<int> started;
    bool wholeRowRepainted = true;  // the light green of a searching row covers every column
    QObject::connect(&h.categoryList, &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex& from, const QModelIndex& to) {
                         if (h.categoryList.statusText(from.row()) == QStringLiteral("搜索完成") &&
                             to.column() != EngineListModel::kColumnCount - 1)
                             wholeRowRepainted = false;
                     });
    QObject::connect(&h.categoryList, &QAbstractItemModel::dataChanged, [&](const QModelIndex& from) {
        int running = 0;
        for (int row = 0; row < h.categoryList.count(); ++row)
            if (h.categoryList.engine(row).zt == kStatusSearching)
                ++running;
        most = std::max(most, running);
        if (h.categoryList.statusText(from.row()) == QStringLiteral("登录中") &&
            std::find(started.begin(), started.end(), from.row()) == started.end())
            started.push_back(from.row());
    });
    h.runToEnd();
    EXPECT_EQ(most, 2);
    EXPECT_TRUE(wholeRowRepainted);
    EXPECT_EQ(started, (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(h.categoryList.CountUnfinishedEngines(), 0);
}

TEST_F(CrawlTest, AutoSaveEmptiesTheResultListAtItsSize) {
    DataFolderFixture data(*site_);
    CrawlSettings settings;
    settings.autoSaveRows = 100;
    SearchHarness h(settings);
    h.categoryList.LoadEngineList(0, kDemoRegion);
    int most = 0;
    int saves = 0;
    QObject::connect(&h.results, &QAbstractItemModel::rowsInserted,
                     [&] { most = std::max(most, h.results.count()); });
    QObject::connect(&h.crawler, &Crawler::saveProgress, [&](int done, int total) {
        if (done == total)
            ++saves;
    });
    h.runToEnd();
    // A job of a page listing several companies adds them together, so the list may pass the size by
    // less than one job.
    EXPECT_GE(most, 100);
    EXPECT_LT(most, 100 + demo::kMultiPageSize);
    EXPECT_GE(saves, 3);  // two at 100 rows, then the rest at the end
    EXPECT_LT(h.results.count(), 100);
    ExpectStoredExactlyOnce(*site_);
}

TEST_F(CrawlTest, StopWhileLoggingInPausesTheEngine) {
    std::unique_ptr<DemoSite> slow(StartSite(400));
    DataFolderFixture data(*slow);
    SearchHarness h;
    h.categoryList.LoadEngineList(0, kDemoRegion);
    ASSERT_TRUE(h.crawler.B1Click(SearchTab::Category).isEmpty());
    ASSERT_TRUE(SearchHarness::waitUntil(
        [&] { return h.categoryList.statusText(0) == QStringLiteral("登录中"); }, 5000));
    h.crawler.S4Click();
    EXPECT_FALSE(h.crawler.isSearching());
    for (int row = 0; row < 5; ++row) {  // MaxSearch 5: the first five engines had a slot
        EXPECT_EQ(h.categoryList.statusText(row), QStringLiteral("搜索暂停"));
        EXPECT_EQ(h.categoryList.engine(row).zt, kStatusPaused);
        EXPECT_EQ(StoredZt(h.categoryList.engine(row).ID), kStatusPaused);
    }
    EXPECT_EQ(h.categoryList.statusText(6), QStringLiteral("待搜索"));
    h.crawler.waitForThreads();
    slow->Stop();
}

TEST_F(CrawlTest, StopAndResumeStoreEveryCompanyExactlyOnce) {
    std::unique_ptr<DemoSite> slow(StartSite(15));
    DataFolderFixture data(*slow);
    for (int stopAfter : {25, 90}) {
        SCOPED_TRACE(stopAfter);
        SearchHarness h;
        h.categoryList.LoadEngineList(0, kDemoRegion);
        ASSERT_TRUE(h.crawler.B1Click(SearchTab::Category).isEmpty());
        SearchHarness::waitUntil(
            [&] { return h.crawler.searchedCount() >= stopAfter || !h.crawler.isSearching(); }, 30000);
        h.crawler.S4Click();
        h.crawler.waitForThreads();
    }
    SearchHarness last;  // a new start loads the saved progress, as the next program run would
    last.categoryList.LoadEngineList(0, kDemoRegion);
    last.runToEnd();
    ExpectStoredExactlyOnce(*slow);
    slow->Stop();
}

TEST_F(CrawlTest, KeywordSearchReadsThePageCountAndRestartsOnANewKeyword) {
    DataFolderFixture data(*site_);
    SearchHarness h;
    h.keywordList.LoadEngineList(0, 0);
    ASSERT_EQ(h.keywordList.count(), 1);
    EXPECT_EQ(h.crawler.B1Click(SearchTab::Keyword, QStringLiteral("  ")), QStringLiteral("请先输入关键字"));
    EXPECT_EQ(h.crawler.B1Click(SearchTab::Keyword, QStringLiteral("在这里输入关键字")),
              QStringLiteral("请先输入关键字"));

    const std::string keyword = "机";
    const size_t hits = site_->directory().Search(keyword).size();
    ASSERT_GT(hits, 10u);  // more than one result page
    h.runToEnd(SearchTab::Keyword, Q(keyword));
    const int id = h.keywordList.engine(0).ID;
    EXPECT_EQ(CountCompanies(id), static_cast<long long>(hits));
    EXPECT_EQ(h.keywordList.engine(0).PAGECOUNT, demo::Directory::SearchPageCount(hits));
    EXPECT_EQ(h.keywordList.statusText(0), QStringLiteral("搜索完成"));

    // The same keyword again: the engine is finished, nothing is searched.
    EXPECT_TRUE(h.crawler.B1Click(SearchTab::Keyword, Q(keyword)).isEmpty());
    EXPECT_FALSE(h.crawler.isSearching());

    // A new keyword restarts it from page 1.
    const std::string other = "电";
    h.runToEnd(SearchTab::Keyword, Q(other));
    EXPECT_EQ(h.crawler.lastSearchKey(), Q(other));
    EXPECT_EQ(h.keywordList.engine(0).PAGECOUNT,
              demo::Directory::SearchPageCount(site_->directory().Search(other).size()));
    EXPECT_EQ(h.keywordList.statusText(0), QStringLiteral("搜索完成"));
}

TEST_F(CrawlTest, ClearAndResetEngines) {
    DataFolderFixture data(*site_);
    SearchHarness h;
    h.categoryList.LoadEngineList(0, kDemoRegion);
    h.runToEnd();
    const int first = h.categoryList.engine(0).ID;
    const int second = h.categoryList.engine(1).ID;
    ASSERT_GT(CountCompanies(first), 0);
    h.crawler.ClearEngineData(&h.categoryList, 0);
    EXPECT_EQ(CountCompanies(first), 0);
    EXPECT_GT(CountCompanies(second), 0);
    EXPECT_EQ(h.categoryList.statusText(0), QStringLiteral("待搜索"));
    EXPECT_EQ(h.categoryList.pagesText(0), QStringLiteral("0/3"));
    EXPECT_EQ(StoredZt(first), kStatusWaiting);

    h.crawler.ResetAllEngines(&h.categoryList, 0, 0);  // no category: nothing happens
    EXPECT_GT(CountCompanies(second), 0);
    h.crawler.ResetAllEngines(&h.categoryList, 0, kDemoRegion);
    EXPECT_EQ(CountCompanies(), 0);
    for (int row = 0; row < h.categoryList.count(); ++row)
        EXPECT_EQ(h.categoryList.engine(row).zt, kStatusWaiting);
}

TEST(SourceKeySetTest, AnswersAsASetAcrossMergesOfItsTail) {
    // Keys repeat within the tail, across a merge and against keys read at the start.
    SourceKeySet keys({7, 3, 7, 1000});
    std::set<std::uint64_t> expected{3, 7, 1000};
    EXPECT_EQ(keys.size(), 3u);
    std::uint64_t x = 1;
    for (int i = 0; i < 5000; ++i) {
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        const std::uint64_t key = (x >> 33) % 2500;
        ASSERT_EQ(keys.insert(key), expected.insert(key).second) << i;
    }
    EXPECT_EQ(keys.size(), expected.size());
    for (std::uint64_t key = 0; key < 2600; ++key)
        ASSERT_EQ(keys.contains(key), expected.count(key) == 1) << key;
}

TEST(CompanyRowsTest, ValuesAreTakenByPositionAndTheSourceIsTheFirstAddress) {
    TEngine e;
    e.ID = 7;
    e.ComName = "<b>(.*?)</b>";
    e.ComTel = "<i>(.*?)</i>";
    e.ComUrl = "<u>(.*?)</u>";
    const std::string page = "<b>甲</b><i>1</i><u>暂无</u><b>乙</b><i>2</i><b>丙</b>";
    const CompanyFields f =
        GetCompany("http://h/a.html", page, e, [](const std::string&) { return std::string(); });
    const std::vector<CompanyRow> rows = CompanyRows(f, "http://h/a.html^http://h/b.html", e.ID);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2].name, "丙");
    EXPECT_EQ(rows[1].tel, "2");
    EXPECT_EQ(rows[2].tel, "");
    EXPECT_EQ(rows[0].url, "");  // "暂无" is no web address
    EXPECT_EQ(rows[0].notefrom, "http://h/a.html");
    EXPECT_EQ(rows[0].engineId, "7");
}

TEST(CompanyRowsTest, FollowUpRulesFetchTheLinkedPageAndBlockSplitPicksElements) {
    TEngine e;
    e.ComName = "<a href=(contact\\w*\\.asp\\?id=\\d+)>^(ID)$$<h1>(.*?)</h1>";
    std::vector<std::string> fetched;
    const CompanyFields f = GetCompany("http://h/co/show.asp", "<a href=contact.asp?id=5>联系</a>", e,
                                       [&](const std::string& url) {
                                           fetched.push_back(url);
                                           return std::string("<h1>某公司</h1>");
                                       });
    EXPECT_EQ(fetched, std::vector<std::string>{"http://h/co/contact.asp?id=5"});
    EXPECT_EQ(f.name, "某公司");

    TEngine b;
    b.ComName = "<div class=\"c\">(.*?)</div>(SPLIT)\r\n";
    b.ComTel = "3";
    b.ComLxr = "9||1";
    const CompanyFields g = GetCompany("http://h/", "<div class=\"c\">名称\r\n张三\r\n地址\r\n0731-1</div>",
                                       b, [](const std::string&) { return std::string(); });
    EXPECT_EQ(g.name, "名称");
    EXPECT_EQ(g.tel, "0731-1");
    EXPECT_EQ(g.lxr, "张三");

    TEngine broken;  // a follow-up rule that does not compile: no company
    broken.ComName = "(unclosed^x$$<h1>(.*?)</h1>";
    EXPECT_EQ(
        GetCompany("http://h/", "<h1>x</h1>", broken, [](const std::string&) { return std::string(); }).name,
        "");
}

TEST(EngineFileTest, LinesRoundTripTemplatesWithLineBreaksSpacesAndCarets) {
    TEngine e;
    e.NAME = "示例 引擎";
    e.TABLETEMPLATE = "<a href=\"(.*?)\">\r\n$$x||^http://h/c.asp?id=(ID)";
    e.tableurl = "http://h/a.asp?p=(PAGENUM)^http://h/b.asp?p=(PAGENUM)";
    e.ComName = "<h1>(.*?)</h1>\r\n";
    e.ComTel = "电话：(:SP:)<br>\n";
    e.PAGECOUNT = 12;
    e.refererbz = true;
    e.bm = 3;
    e.cs[5] = "附加 六";
    const std::string line = BuildEngineLine(e);
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_EQ(line.find(' '), std::string::npos);
    const TEngine back = ParseEngineLine(line);
    EXPECT_EQ(back.NAME, e.NAME);
    EXPECT_EQ(back.TABLETEMPLATE, e.TABLETEMPLATE);
    EXPECT_EQ(back.tableurl, e.tableurl);
    EXPECT_EQ(back.ComName, e.ComName);
    EXPECT_EQ(back.ComTel, e.ComTel);
    EXPECT_EQ(back.PAGECOUNT, 12);
    EXPECT_TRUE(back.refererbz);
    EXPECT_FALSE(back.PageNorefererbz);
    EXPECT_EQ(back.bm, 3);
    EXPECT_EQ(back.cs[5], e.cs[5]);

    // A short line: missing fields empty, bm read as 1 from an empty field, flags false.
    const TEngine shortLine = ParseEngineLine("名^t^u^n^^^^^^^^^^^5");
    EXPECT_EQ(shortLine.PAGECOUNT, 5);
    EXPECT_EQ(shortLine.bm, 1);
    EXPECT_FALSE(shortLine.refererbz);
    EXPECT_EQ(shortLine.cs[0], "");
}

TEST_F(CrawlTest, EngineFilesImportExportAndRecordFile) {
    DataFolderFixture data(*site_);
    QTemporaryDir out;
    const QString demoFile = QStringLiteral(TORVANE_SOURCE_DIR "/data/demo/demo.cpt");

    // The region root takes nothing; a category takes every engine of the file.
    EXPECT_TRUE(ImportEngineFile(demoFile, 0, 0, 0).newIds.empty());
    const EngineImportResult r = ImportEngineFile(demoFile, 0, kDemoRegion + 200, 0);
    ASSERT_TRUE(r.fileRead);
    EXPECT_EQ(r.newIds.size(), 7u);
    EXPECT_FALSE(ImportEngineFile(out.filePath(QStringLiteral("missing.cpt")), 0, 5, 0).fileRead);

    // Exported from the category list and imported again, every engine comes back field for field.
    EngineListModel original(false);
    original.LoadEngineList(0, kDemoRegion);
    const QString listFile = out.filePath(QStringLiteral("list.cpt"));
    std::vector<TEngine> engines;
    for (int row = 0; row < original.count(); ++row)
        engines.push_back(original.engine(row));
    ASSERT_TRUE(ExportEngineList(listFile, engines));
    ASSERT_EQ(ImportEngineFile(listFile, 0, kDemoRegion + 300, 0).newIds.size(), 7u);
    EngineListModel copy(false);
    copy.LoadEngineList(0, kDemoRegion + 300);
    ASSERT_EQ(copy.count(), original.count());
    std::map<std::string, const TEngine*> copies;
    for (int row = 0; row < copy.count(); ++row)
        copies[copy.engine(row).NAME] = &copy.engine(row);
    for (int row = 0; row < original.count(); ++row) {
        const TEngine& a = original.engine(row);
        ASSERT_TRUE(copies.count(a.NAME)) << a.NAME;
        const TEngine& b = *copies[a.NAME];
        EXPECT_EQ(b.NAME, a.NAME);
        EXPECT_EQ(b.tableurl, a.tableurl);
        EXPECT_EQ(b.TABLETEMPLATE, a.TABLETEMPLATE);
        EXPECT_EQ(b.ComName, a.ComName);
        EXPECT_EQ(b.ComTel, a.ComTel);
        EXPECT_EQ(b.PAGECOUNT, a.PAGECOUNT);
        EXPECT_EQ(b.bm, a.bm);
        EXPECT_EQ(b.refererbz, a.refererbz);
    }
    // The name template is stored enciphered.
    QSqlQuery q(Database(DbFile::Main));
    q.prepare(QStringLiteral("SELECT comname FROM engine WHERE dq=9300 AND name=:name"));
    q.bindValue(QStringLiteral(":name"), Q(original.engine(0).NAME));
    ASSERT_TRUE(q.exec() && q.next());
    EXPECT_NE(q.value(0).toString().toStdString(), original.engine(0).ComName);
    EXPECT_EQ(DecipherText(q.value(0).toString().toStdString()), original.engine(0).ComName);

    // One engine: its file and, beside it, the record file of every engine with its name.
    const QString one = out.filePath(QStringLiteral("one.cpt"));
    ASSERT_TRUE(ExportEngine(one, original.engine(0)));
    std::vector<QVariantMap> rows;
    const QString xml = out.filePath(QString::number(original.engine(0).ID) + QStringLiteral(".xml"));
    ASSERT_TRUE(ReadEngineRecordFile(xml, &rows));
    ASSERT_EQ(rows.size(), 3u);  // the shipped engine and the two imported copies share the name
    EXPECT_EQ(rows[0].value(QStringLiteral("id")).toInt(), original.engine(0).ID);
    EXPECT_EQ(rows[0].value(QStringLiteral("name")).toString(), Q(original.engine(0).NAME));
    EXPECT_TRUE(rows[0].contains(QStringLiteral("tabletemplate")));
    EXPECT_TRUE(rows[0].contains(QStringLiteral("cs8")));
}

}  // namespace
}  // namespace torvane
