// End-to-end crawls against the demo directory site served in-process, and the crawl's building
// blocks (company rows, engine files).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QThread>

#include <signal.h>
#include <sqlite3.h>

#include <iostream>
#include <map>
#include <numeric>
#include <random>
#include <set>

#include "authoring/engineio.h"
#include "crawl/company.h"
#include "crawl/crawler.h"
#include "crawl/enginelist.h"
#include "crawl/resultlist.h"
#include "crawl/sourcekeys.h"
#include "demo-site/demo_site.h"
#include "store/folderlock.h"
#include "store/install.h"
#include "support/company_store_proxy.h"
#include "support/demo_data.h"
#include "support/demo_site_suite.h"
#include "support/raw_http_server.h"
#include "util/cipher.h"
#include "util/strings.h"

namespace torvane {
namespace {

using demo::CategoryKind;
using demo::DemoSite;

// The shipped demo engines are stored under this region. Engines made or imported by the tests go
// to this number plus 100, 200, 300 or 400, so loading one region never mixes them with the seven
// demo engines.
constexpr int kDemoRegion = 9000;

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// A fresh data folder with the shipped databases whose demo engines point at the given site.
class DataFolderFixture : public testing::DemoDataFolder {
public:
    // The expectation is not an ASSERT because gtest's fatal assertions return from the function
    // and cannot be used in a constructor. A folder that failed to set up is reported here and the
    // test goes on.
    explicit DataFolderFixture(const DemoSite& site, int busyTimeoutMs = 0)
        : DemoDataFolder(site, busyTimeoutMs) {
        EXPECT_TRUE(ok());
    }
    // Companies stored, of one engine when engineId > 0.
    long long Count(int engineId = 0) {
        // An engineId of 0 leaves the filter unset and counts the whole store. A failed count is
        // reported and gives -1, which no expected number of companies can equal.
        CompanyFilter f;
        if (engineId > 0)
            f.engineId = engineId;
        const Result<long long> n = store().companies().count(f);
        EXPECT_TRUE(n) << n.status().message().toStdString();
        return n.valueOr(-1);
    }
    // Reads the status from the database and not from a loaded list, so tests can tell whether a
    // change shown in the list was also saved. A missing row or a failed read is reported and
    // gives -1.
    int StoredZt(int engineId) {
        const Result<std::optional<EngineProgress>> p = store().engines().readProgress(engineId);
        EXPECT_TRUE(p && *p);
        return p && *p ? (*p)->status : -1;
    }
    // Fills the list from the database as it is now. A list does not follow later changes by
    // itself, so tests prepare their engines first and load afterwards.
    Status Load(EngineListModel& list, int hy, int dq) {
        return list.LoadEngineList(store().engines(), CategoryListSpec(hy, dq, QString()));
    }
};

// One search over a list, driven the way the windows drive it.
struct SearchHarness {
    // The crawler is given pointers to these three models, so they are declared before it: members
    // are destroyed in reverse order, and the crawler goes first.
    EngineListModel categoryList{false};
    EngineListModel keywordList{true};
    ResultListModel results;
    Crawler crawler;

    explicit SearchHarness(testing::DemoDataFolder& data, CrawlSettings settings = {})
        : crawler(data.store(), data.path(), &categoryList, &keywordList, &results) {
        crawler.setSettings(settings);
    }

    // StartSearch answers with an empty text when it accepts, otherwise with the reason for
    // refusing. Waiting for the threads as well as for the search lets callers read the database
    // without racing a late save. A failed ASSERT leaves only this function, so the calling test
    // still continues.
    void runToEnd(SearchTab tab = SearchTab::Category, const QString& keyword = {}) {
        ASSERT_TRUE(crawler.StartSearch(tab, keyword).isEmpty());
        crawler.waitForSearchEnd();
        crawler.waitForThreads();
    }
    // Runs the event loop while waiting, because signals queued from other threads reach the
    // models only that way. The condition is asked once more at the end, so one that comes true
    // right at the deadline still counts.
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

std::vector<StoredCompany> StoredCompanies(const QString& companyFile) {
    std::vector<StoredCompany> out;
    for (const QString& row :
         testing::RowsOn(companyFile, QStringLiteral("SELECT engineid, name, tel, notefrom FROM "
                                                     "cominfo ORDER BY id"))) {
        // RowsOn gives the columns joined with "|". The source address comes last so that
        // everything from the fourth part on can be joined again: a source "a|b" survives. A "|"
        // in the name or the telephone would shift the columns.
        const QStringList c = row.split(QLatin1Char('|'));
        out.push_back({c[0].toInt(), c[1].toStdString(), c[2].toStdString(),
                       c.mid(3).join(QLatin1Char('|')).toStdString()});
    }
    return out;
}

// Inserts a category engine under region kDemoRegion + 100 and returns its id.
int AddEngine(testing::DemoDataFolder& data, const QString& name, const QString& tableurl,
              const QString& listTemplate, int pageCount, int wcpage, const QString& nameTemplate,
              int pageIndex = 0) {
    const QString sql = QStringLiteral(
        "INSERT INTO engine (name, dq, hy, bz, sort, tableurl, tabletemplate, pagecount, wcpage, zt, "
        "comname, "
        "comtel, pageindex) VALUES (:name, :dq, 0, 0, 0, :url, :tmpl, :pc, :wc, :zt, :cn, :tel, :pi)");
    // An engine with pages already done starts as paused and one without as waiting, matching what
    // an interrupted or an untouched engine would have in its row. The name template is enciphered
    // because that column is stored in this form; the telephone template goes in as plain text.
    const QVariantMap params{
        {QStringLiteral(":name"), name},
        {QStringLiteral(":dq"), kDemoRegion + 100},
        {QStringLiteral(":url"), tableurl},
        {QStringLiteral(":tmpl"), listTemplate},
        {QStringLiteral(":pc"), pageCount},
        {QStringLiteral(":wc"), wcpage},
        {QStringLiteral(":zt"), wcpage > 0 ? kStatusPaused : kStatusWaiting},
        {QStringLiteral(":cn"),
         Q(EncipherText(nameTemplate.toStdString(), data.app().deployment().engineTemplateKey))},
        {QStringLiteral(":tel"), QStringLiteral("电话：(:SP:)<")},
        {QStringLiteral(":pi"), pageIndex}};
    EXPECT_TRUE(data.folder().execMain(sql, params));
    // The highest id is taken for the row just inserted, which holds as long as nothing else adds
    // engines to the folder at the same time.
    return data.folder().scalarMain(QStringLiteral("SELECT max(id) FROM engine")).toInt();
}

// The demo site's own directory is the truth these tests compare with: the helpers work out from
// it what each engine should have stored and hold that against the database.
class CrawlTest : public testing::DemoSiteSuite {
protected:
    // Every demo company of each engine's category, keyed by engine id.
    static std::map<int, std::set<std::string>> ExpectedByEngine(DataFolderFixture& data,
                                                                 const DemoSite& site) {
        // An engine belongs to the category whose name occurs in the engine's name. Sets are used,
        // so a company listed on several pages of a category is expected once for that engine,
        // while one that is in two categories is expected under both engines.
        std::map<int, std::set<std::string>> expected;
        EngineListModel list(false);
        EXPECT_TRUE(data.Load(list, 0, kDemoRegion).ok());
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
    static void ExpectStoredExactlyOnce(DataFolderFixture& data, const DemoSite& site) {
        const auto expected = ExpectedByEngine(data, site);
        // An engine that matched no category would have no entry and would go unchecked, so all
        // seven must be present before the comparison means anything.
        ASSERT_EQ(expected.size(), 7u);
        std::map<std::string, const demo::Company*> byName;
        for (const demo::Company& c : site.directory().companies())
            byName[c.name] = &c;
        // A multiset keeps repeated names, so a company stored twice differs from the expected
        // single entry. A plain set would hide the double.
        std::map<int, std::multiset<std::string>> stored;
        for (const StoredCompany& c : StoredCompanies(data.folder().companyFile())) {
            stored[c.engineId].insert(c.name);
            auto it = byName.find(c.name);
            ASSERT_NE(it, byName.end()) << c.name;
            EXPECT_EQ(c.tel, it->second->tel) << c.name;
        }
        for (const auto& [engineId, names] : expected) {
            const std::multiset<std::string> want(names.begin(), names.end());
            // The lookup creates an empty entry for an engine that stored nothing, so the failure
            // shows as a missing list of names.
            EXPECT_EQ(stored[engineId], want) << "engine " << engineId;
            EXPECT_EQ(data.Count(engineId), static_cast<long long>(names.size()));
        }
    }

    // Adds up per engine, so a company that two engines find counts twice, just as it is stored
    // twice.
    static long long ExpectedTotal(DataFolderFixture& data, const DemoSite& site) {
        long long n = 0;
        for (const auto& [engine, names] : ExpectedByEngine(data, site))
            n += static_cast<long long>(names.size());
        return n;
    }

    // The filter looks at the path, but the whole target is kept, so a query such as "?d=6" can be
    // compared too. The order is that of the site's request log.
    static std::vector<std::string> ListPathsRequested(const DemoSite& site) {
        std::vector<std::string> paths;
        for (const demo::RequestRecord& r : site.Requests())
            if (r.path.find("list") != std::string::npos)
                paths.push_back(r.target);
        return paths;
    }

    // Gives the first category of the kind. As a reference is returned there is no value for "not
    // found", so a missing kind throws and gtest reports the test as failed.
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
    SearchHarness h(data, settings);
    ASSERT_TRUE(data.Load(h.categoryList, 0, kDemoRegion).ok());
    ASSERT_EQ(h.categoryList.count(), 7);
    // The end of the search is told once, when the crawler no longer searches.
    std::vector<bool> searchingWhenToldOfTheEnd;
    QObject::connect(&h.crawler, &Crawler::searchingChanged, [&](bool searching) {
        if (!searching)
            searchingWhenToldOfTheEnd.push_back(h.crawler.isSearching());
    });
    h.runToEnd();
    // One element means the end was signalled once, and false means isSearching() had already
    // changed by then. A signal sent too early would give true, and a repeated one a second
    // element.
    EXPECT_EQ(searchingWhenToldOfTheEnd, std::vector<bool>{false});
    // The list and the database are both checked, since a status shown in the window but not saved
    // would make the next program start search the engine again.
    for (int row = 0; row < h.categoryList.count(); ++row) {
        EXPECT_EQ(h.categoryList.statusText(row), QStringLiteral("搜索完成"));
        EXPECT_EQ(data.StoredZt(h.categoryList.engine(row).ID), kStatusDone);
    }
    EXPECT_EQ(h.crawler.unsavedRows(), 0);
    ExpectStoredExactlyOnce(data, *site_);

    // A two-page job stores its first address as the source; the "javascript:" link is excluded.
    bool sawTwoPageJob = false;
    for (const StoredCompany& c : StoredCompanies(data.folder().companyFile())) {
        // "^" joins the addresses of a job that spans several pages. None may be left in a stored
        // source, which holds a single address.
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
    SearchHarness h(data);
    ASSERT_TRUE(data.Load(h.categoryList, 0, kDemoRegion).ok());
    // Everything is unchecked first, so the search runs the first engine alone and the line counts
    // below belong to it.
    h.categoryList.setAllChecked(false);
    h.categoryList.setChecked(0, true);  // mixed links with a link repeated on every page
    h.crawler.setDebugMode(true);
    QStringList lines;
    QObject::connect(&h.crawler, &Crawler::debugLine, [&](const QString& l) { lines << l; });
    h.runToEnd();
    // Only the start of a line is compared, so the prefix for plain pages does not also count the
    // list page lines, whose text contains the same words further on. The prefixes are converted
    // as UTF-8 because they are Chinese.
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
    EXPECT_EQ(data.Count(h.categoryList.engine(0).ID), 45);
    // The list of lines is declared after the harness and is destroyed before it. Turning the
    // detail lines off keeps them from reaching the handler once its list is gone.
    h.crawler.setDebugMode(false);
}

// The memo says why a page came back empty, was refused as too large or is an error page.
TEST_F(CrawlTest, DebugModeSaysWhyAPageIsEmptyTooLargeOrAnErrorPage) {
    DataFolderFixture data(*site_);
    // The body is 3 << 20 = 3145728 bytes, the same number as in Content-Length. The reply is thus
    // complete and well formed, and only the crawler's own page cap can shorten it.
    testing::RawHttpServer big([](testing::RawHttpServer::Exchange& ex) {
        ex.Send("HTTP/1.1 200 OK\r\nContent-Length: 3145728\r\n\r\n" + std::string(3 << 20, 'x'));
    });
    int closedPort = 0;
    {
        // A server is started only to obtain a port number. It is gone at the end of the block, so
        // nothing listens on that port and a connection is refused.
        testing::RawHttpServer gone([](testing::RawHttpServer::Exchange&) {});
        closedPort = gone.port();
    }
    const std::string refused = "http://127.0.0.1:" + std::to_string(closedPort) + "/list_1.html";
    const std::string missing = site_->BaseUrl() + "/nosuch_1.html";
    const std::string large = big.Url("/big_1.html");
    // Each address ends in _1.html and is turned into a list address with a page number. With a
    // page count of 1 the crawler asks for exactly the original address, so the debug lines can be
    // searched for it.
    for (const std::string& url : {refused, missing, large}) {
        AddEngine(data, QStringLiteral("说明"), Q(ReplaceAll(url, "_1.html", "_(PAGENUM).html")),
                  QStringLiteral("<a href=\"(.*?)\">"), 1, 0, QStringLiteral("<title>(.*?)</title>"));
    }
    CrawlSettings settings;
    settings.maxPageMB = 1;
    SearchHarness h(data, settings);
    ASSERT_TRUE(data.Load(h.categoryList, 0, kDemoRegion + 100).ok());
    ASSERT_EQ(h.categoryList.count(), 3);
    h.crawler.setDebugMode(true);
    QStringList lines;
    QObject::connect(&h.crawler, &Crawler::debugLine, [&](const QString& l) { lines << l; });
    h.runToEnd();
    // Prefix and reason must stand in the same line. The position of the line does not matter, as
    // the three engines may run side by side and mix their output.
    auto has = [&](const std::string& prefix, const std::string& reason) {
        return std::any_of(lines.begin(), lines.end(), [&](const QString& l) {
            return l.startsWith(Q(prefix)) && l.contains(Q(reason));
        });
    };
    EXPECT_TRUE(has("下载失败：" + refused, "connection refused")) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(has("页面出错：" + missing, "(HTTP 404)"));
    // The status is still 200, since the server's answer was good and only its body was cut. The
    // setting of 1 MB appears as 1048576 bytes.
    EXPECT_TRUE(has("页面过大，已截断：" + large, "(HTTP 200, page cut at the page cap of 1048576 bytes)"));
}

TEST_F(CrawlTest, ListUrlsAreWalkedInOrderAndResumeFromTheSavedPage) {
    DataFolderFixture data(*site_);
    const demo::Category& a = CategoryOfKind(CategoryKind::MixedLinks);
    const demo::Category& b = CategoryOfKind(CategoryKind::RelativeLinks);
    const QString base = Q(site_->BaseUrl());
    // "^" separates two list addresses in one engine. Each is walked from its first page to the
    // page count before the next one begins.
    const QString urls = base + QStringLiteral("/list/") + Q(a.slug) + QStringLiteral("_(PAGENUM).html^") +
                         base + QStringLiteral("/co/list_") + Q(b.slug) + QStringLiteral("_(PAGENUM).html");
    // wcpage is the number of pages already done, and pageIndex says which of the list addresses
    // they belong to, counted from 0.
    struct Case {
        int wcpage;
        int pageCount;
        QString tableurl;
        std::vector<std::string> expected;
        int pageIndex = 0;
    };
    const QString single = base + QStringLiteral("/list/") + Q(a.slug) + QStringLiteral("_(PAGENUM).html");
    // With one of three pages done, pages 2 and 3 remain; with three of three done nothing is
    // requested, yet the engine still ends as finished. Address index 7 lies beyond the two
    // addresses, so the walk restarts at the first page of the first one and the saved page is
    // ignored. In the last case page 1 gives 6/(1-1), which has no value, page 2 gives 6/1 = 6 and
    // page 3 gives 6/2 = 3.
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
        ASSERT_TRUE(data.folder().execMain(QStringLiteral("DELETE FROM engine WHERE dq=9100")));
        ASSERT_TRUE(data.folder().execCominfo(QStringLiteral("DELETE FROM cominfo")));
        ASSERT_TRUE(data.folder().execCominfo(QStringLiteral("DELETE FROM crawlprogress")));
        // An empty list template makes every list page one job, so only list pages are requested.
        const int id = AddEngine(data, QStringLiteral("顺序"), c.tableurl, QString(), c.pageCount, c.wcpage,
                                 QStringLiteral("<title>(.*?)</title>"), c.pageIndex);
        // The site is shared by the tests of the suite and by the rounds of this loop, so its log
        // is emptied before each search to hold that search's requests only.
        site_->ClearRequests();
        // A new harness for each round makes the crawler start from the saved progress alone, with
        // nothing remembered from the round before.
        SearchHarness h(data);
        ASSERT_TRUE(data.Load(h.categoryList, 0, kDemoRegion + 100).ok());
        ASSERT_EQ(h.categoryList.count(), 1);
        h.runToEnd();
        EXPECT_EQ(ListPathsRequested(*site_), c.expected);
        EXPECT_EQ(h.categoryList.statusText(0), QStringLiteral("搜索完成"));
        EXPECT_EQ(data.StoredZt(id), kStatusDone);
    }
}

TEST_F(CrawlTest, AnAddressTemplateFailingOnALaterLinkKeepsTheLinksFoundBeforeIt) {
    DataFolderFixture data(*site_);
    const demo::Category& c = CategoryOfKind(CategoryKind::RelativeLinks);
    const std::vector<int> onPage = c.IdsOnPage(1);
    ASSERT_GT(onPage.size(), 6u);
    // The address template divides by zero on the sixth link of the page: "<N+0*(1\(N-K))>" is N
    // for every other link.
    const int failing = onPage[5];
    // The part after "||" builds the link address from the captured id. If the failing id is 12,
    // id 13 gives 13+0*(1\1) = 13, while id 12 divides by 12-12 = 0 and cannot be evaluated.
    const QString listTemplate =
        QStringLiteral("<a class=\"co\" href=\"(\\d+)\\.html\"||<(ID)+0*(1\\((ID)-%1))>.html").arg(failing);
    const int id = AddEngine(
        data, QStringLiteral("半页"),
        Q(site_->BaseUrl()) + QStringLiteral("/co/list_") + Q(c.slug) + QStringLiteral("_(PAGENUM).html"),
        listTemplate, 1, 0, QStringLiteral("<title>(.*?)</title>"));
    SearchHarness h(data);
    ASSERT_TRUE(data.Load(h.categoryList, 0, kDemoRegion + 100).ok());
    h.runToEnd();
    std::set<std::string> sources;
    for (const StoredCompany& stored : StoredCompanies(data.folder().companyFile()))
        if (stored.engineId == id)
            sources.insert(stored.notefrom);
    std::set<std::string> expected;
    // Indexes 0 to 4 are the links in front of the failing one. As the sets must be equal, the
    // test also requires that the failing link and those after it on this page yield nothing.
    for (size_t i = 0; i < 5; ++i)
        expected.insert(Url("/co/" + std::to_string(onPage[i]) + ".html"));
    EXPECT_EQ(sources, expected);
    // The failing template costs the engine some links but not its search, which still ends as
    // finished.
    EXPECT_EQ(h.categoryList.statusText(0), QStringLiteral("搜索完成"));
}

TEST_F(CrawlTest, NeverMoreEnginesAtOnceThanMaxSearchAndInListOrder) {
    DataFolderFixture data(*site_);
    CrawlSettings settings;
    settings.maxSearch = 2;
    SearchHarness h(data, settings);
    ASSERT_TRUE(data.Load(h.categoryList, 0, kDemoRegion).ok());
    int most = 0;
    std::vector<int> started;
    bool wholeRowRepainted = true;  // the light green of a searching row covers every column
    // The signal's range must reach the last column whenever a finished row is reported. A
    // narrower range would leave the searching colour standing in the columns it misses.
    QObject::connect(&h.categoryList, &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex& from, const QModelIndex& to) {
                         if (h.categoryList.statusText(from.row()) == QStringLiteral("搜索完成") &&
                             to.column() != EngineListModel::kColumnCount - 1)
                             wholeRowRepainted = false;
                     });
    // The running engines are counted at each change of the list, because the limit must hold at
    // every moment and not just at the end. A row joins the order when it is first seen logging
    // in; later changes of the same row are skipped by the search in the list.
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
    // Equality checks both sides: a third engine would break the limit, and a highest count of 1
    // would mean that the engines ran one after another.
    EXPECT_EQ(most, 2);
    EXPECT_TRUE(wholeRowRepainted);
    EXPECT_EQ(started, (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(h.categoryList.CountUnfinishedEngines(), 0);
}

// MaxThread company pages at a time, however many pages are being cut meanwhile, and the list page of
// each engine walked.
TEST_F(CrawlTest, CompanyPagesFetchedAtOnceStayWithinMaxThread) {
    // This test needs a site of its own. Port 0 lets the system choose a free port, and the delay
    // of 40 ms keeps requests open long enough to overlap, without which the highest count would
    // say little.
    demo::DemoSiteOptions options;
    options.port = 0;
    options.latencyMs = 40;
    DemoSite slow(options);
    ASSERT_TRUE(slow.Start());
    DataFolderFixture data(slow);
    CrawlSettings settings;
    settings.maxThread = 2;
    settings.maxSearch = 1;
    SearchHarness h(data, settings);
    ASSERT_TRUE(data.Load(h.categoryList, 0, kDemoRegion).ok());
    h.runToEnd();
    ExpectStoredExactlyOnce(data, slow);
    // One engine reads one list page while two threads fetch company pages, so 2 + 1 = 3 requests
    // is the most allowed. The lower limit of 2 shows that pages are really fetched side by side.
    EXPECT_LE(slow.MostRequestsAtOnce(), 3);
    EXPECT_GE(slow.MostRequestsAtOnce(), 2);
}

TEST_F(CrawlTest, AutoSaveEmptiesTheResultListAtItsSize) {
    DataFolderFixture data(*site_);
    CrawlSettings settings;
    settings.autoSaveRows = 100;
    settings.autoSaveSeconds = 0;  // by size only
    SearchHarness h(data, settings);
    ASSERT_TRUE(data.Load(h.categoryList, 0, kDemoRegion).ok());
    int most = 0;
    int saves = 0;
    int savesBeforeTheEnd = 0;  // handed to the writer while the search went on
    bool ending = false;
    // The size is noted at each insertion, since a save may empty the list again before anything
    // else could look at it.
    QObject::connect(&h.results, &QAbstractItemModel::rowsInserted,
                     [&] { most = std::max(most, h.results.count()); });
    QObject::connect(&h.crawler, &Crawler::saved, [&] { ++saves; });
    // Once the ending phase has been seen, the flag stays set. The final save also reports itself
    // as saving, and without the flag it would be counted as one made during the search.
    QObject::connect(&h.crawler, &Crawler::activityChanged, [&](CrawlActivity activity) {
        ending = ending || activity == CrawlActivity::Ending;
        if (activity == CrawlActivity::SavingResults && !ending)
            ++savesBeforeTheEnd;
    });
    h.runToEnd();
    // The list reaches the size and saving (on the writer thread, while the search goes on) empties
    // it again. How far it grows meanwhile depends on how fast the writer gets the disk: companies
    // keep arriving while a save is written, so no upper bound is promised, and rows that reach the
    // size again while a save is written go with the next save, which may then take all the rest.
    EXPECT_GE(most, 100);
    EXPECT_GE(savesBeforeTheEnd, 1);
    EXPECT_GE(saves, 2);  // at 100 rows, then the rest at the end
    // Whatever the list still shows after the end must be less than one full batch.
    EXPECT_LT(h.results.count(), 100);
    ExpectStoredExactlyOnce(data, *site_);
}

TEST_F(CrawlTest, StopWhileLoggingInPausesTheEngine) {
    // The long delay of 400 ms holds the engines in the login step, so the stop arrives while
    // their first requests are still open.
    std::unique_ptr<DemoSite> slow(StartSite(400));
    DataFolderFixture data(*slow);
    SearchHarness h(data);
    ASSERT_TRUE(data.Load(h.categoryList, 0, kDemoRegion).ok());
    ASSERT_TRUE(h.crawler.StartSearch(SearchTab::Category).isEmpty());
    ASSERT_TRUE(SearchHarness::waitUntil(
        [&] { return h.categoryList.statusText(0) == QStringLiteral("登录中"); }, 5000));
    h.crawler.StopSearch();
    // The stop takes effect for the caller at once, although threads may still be finishing their
    // requests. The statuses checked next are therefore those shown right after the stop.
    EXPECT_FALSE(h.crawler.isSearching());
    for (int row = 0; row < 5; ++row) {  // MaxSearch 5: the first five engines had a slot
        EXPECT_EQ(h.categoryList.statusText(row), QStringLiteral("搜索暂停"));
        EXPECT_EQ(h.categoryList.engine(row).zt, kStatusPaused);
    }
    // The last engine never got a slot, so a stop must leave it waiting. Marking it paused would
    // claim that it had begun.
    EXPECT_EQ(h.categoryList.statusText(6), QStringLiteral("待搜索"));
    // The saved status is read only after the threads have ended, as it may be written after
    // StopSearch has returned.
    h.crawler.waitForThreads();
    for (int row = 0; row < 5; ++row)
        EXPECT_EQ(data.StoredZt(h.categoryList.engine(row).ID), kStatusPaused);
    slow->Stop();
}

TEST_F(CrawlTest, StopAndResumeStoreEveryCompanyExactlyOnce) {
    std::unique_ptr<DemoSite> slow(StartSite(15));
    DataFolderFixture data(*slow);
    // Two interrupted rounds follow each other on the same folder, so the second one resumes from
    // saved progress and is stopped again itself. The counter belongs to each new crawler and
    // starts afresh.
    for (int stopAfter : {25, 90}) {
        SCOPED_TRACE(stopAfter);
        SearchHarness h(data);
        ASSERT_TRUE(data.Load(h.categoryList, 0, kDemoRegion).ok());
        ASSERT_TRUE(h.crawler.StartSearch(SearchTab::Category).isEmpty());
        // The wait also ends when the search finishes before reaching the count. Its result is
        // ignored, because a stop at whatever moment has been reached must be harmless.
        SearchHarness::waitUntil(
            [&] { return h.crawler.searchedCount() >= stopAfter || !h.crawler.isSearching(); }, 30000);
        h.crawler.StopSearch();
        h.crawler.waitForThreads();
    }
    SearchHarness last(data);  // a new start loads the saved progress, as the next program run would
    ASSERT_TRUE(data.Load(last.categoryList, 0, kDemoRegion).ok());
    last.runToEnd();
    ExpectStoredExactlyOnce(data, *slow);
    slow->Stop();
}

// A fax template that backtracks at every position of a company page: "(?:.|.){1,20}" tries a
// million ways before "(*FAIL)" turns each down, tens of milliseconds a position, minutes a page.
// Set on the first engine of the demo region, whose id is returned.
int GiveTheFirstEngineABacktrackingFaxTemplate(DataFolderFixture& data) {
    EngineListModel list(false);
    EXPECT_TRUE(data.Load(list, 0, kDemoRegion).ok());
    if (list.count() == 0)
        return 0;
    const int id = list.engine(0).ID;
    // The template is changed in the database only, so this has to run before the test loads its
    // own list; a list loaded earlier would keep the old template.
    EXPECT_TRUE(data.folder().execMain(
        QStringLiteral("UPDATE engine SET comfax = :t WHERE id = :id"),
        {{QStringLiteral(":t"), QStringLiteral("(?:.|.){1,20}(*FAIL)")}, {QStringLiteral(":id"), id}}));
    return id;
}

TEST_F(CrawlTest, AFieldTemplateThatRunsOutLeavesItsFieldEmptyAndTheCrawlGoesOn) {
    DataFolderFixture data(*site_);
    const int engineId = GiveTheFirstEngineABacktrackingFaxTemplate(data);
    CrawlSettings settings;
    // The short allowance bounds the time the fax template may take on a page. Without a limit
    // every one of the 45 companies would hold up an analysis thread for minutes.
    settings.templateAllowance = std::chrono::milliseconds(300);
    settings.maxThread = 2;
    SearchHarness h(data, settings);
    ASSERT_TRUE(data.Load(h.categoryList, 0, kDemoRegion).ok());
    h.categoryList.setAllChecked(false);
    h.categoryList.setChecked(0, true);
    h.crawler.setDebugMode(true);
    QStringList timeOuts;
    QObject::connect(&h.crawler, &Crawler::debugLine, [&](const QString& l) {
        if (l.startsWith(QStringLiteral("模板匹配超时：")))
            timeOuts << l;
    });
    h.runToEnd();
    EXPECT_EQ(h.categoryList.statusText(0), QStringLiteral("搜索完成"));
    EXPECT_EQ(data.Count(engineId), 45);
    // The query counts rows that have a fax or lack a name. Zero means the template that ran out
    // emptied its own field and did not drag the others along.
    EXPECT_EQ(testing::RowsOn(data.folder().companyFile(),
                              QStringLiteral("SELECT count(*) FROM cominfo WHERE fax <> '' OR name = ''")),
              QStringList{QStringLiteral("0")});
    ASSERT_FALSE(timeOuts.isEmpty());
    // The line names the field, here the fax, and the page address, so someone editing engines can
    // find the template at fault.
    for (const QString& line : timeOuts)
        EXPECT_TRUE(line.startsWith(QStringLiteral("模板匹配超时：传真 http://"))) << line.toStdString();
    h.crawler.setDebugMode(false);
}

TEST_F(CrawlTest, AStopEndsAFieldTemplateThatBacktracksForMinutes) {
    DataFolderFixture data(*site_);
    GiveTheFirstEngineABacktrackingFaxTemplate(data);
    CrawlSettings settings;
    // With an hour allowed per template, the time limit cannot end the matching within this test.
    // If the threads end in time, the stop did it.
    settings.templateAllowance = std::chrono::hours(1);
    settings.maxThread = 2;
    SearchHarness h(data, settings);
    ASSERT_TRUE(data.Load(h.categoryList, 0, kDemoRegion).ok());
    h.categoryList.setAllChecked(false);
    h.categoryList.setChecked(0, true);
    h.crawler.setDebugMode(true);
    int pagesFetched = 0;
    // The detail line for a matched page is used as the sign that a company page has arrived,
    // since nothing has been stored yet at that point.
    QObject::connect(&h.crawler, &Crawler::debugLine, [&](const QString& l) {
        if (l.startsWith(QStringLiteral("匹配的页面：")))
            ++pagesFetched;
    });
    ASSERT_TRUE(h.crawler.StartSearch(SearchTab::Category).isEmpty());
    // A company page is in; its fields are being cut.
    ASSERT_TRUE(SearchHarness::waitUntil([&] { return pagesFetched > 0; }, 30000));
    h.crawler.StopSearch();
    // Polled with a limit of ten seconds so that a stop that does not reach the matching is
    // reported with its message, before the wait below blocks without a limit.
    EXPECT_TRUE(SearchHarness::waitUntil([&] { return !h.crawler.hasRunningThreads(); }, 10000))
        << "the analysis threads are still cutting after the stop";
    h.crawler.waitForThreads();
    EXPECT_EQ(h.categoryList.statusText(0), QStringLiteral("搜索暂停"));
    h.crawler.setDebugMode(false);
}

TEST_F(CrawlTest, KeywordSearchReadsThePageCountAndRestartsOnANewKeyword) {
    DataFolderFixture data(*site_);
    SearchHarness h(data);
    ASSERT_TRUE(h.keywordList.LoadEngineList(data.store().engines(), KeywordListSpec()).ok());
    ASSERT_EQ(h.keywordList.count(), 1);
    // Blanks alone and the hint text shown in the input field both count as no keyword.
    // StartSearch returns the request for one and starts nothing.
    EXPECT_EQ(h.crawler.StartSearch(SearchTab::Keyword, QStringLiteral("  ")),
              QStringLiteral("请先输入关键字"));
    EXPECT_EQ(h.crawler.StartSearch(SearchTab::Keyword, QStringLiteral("在这里输入关键字")),
              QStringLiteral("请先输入关键字"));

    const std::string keyword = "机";
    const size_t hits = site_->directory().Search(keyword).size();
    ASSERT_GT(hits, 10u);  // more than one result page
    h.runToEnd(SearchTab::Keyword, Q(keyword));
    const int id = h.keywordList.engine(0).ID;
    EXPECT_EQ(data.Count(id), static_cast<long long>(hits));
    // The page count is not set in advance for a keyword: the engine reads it from the result
    // page, and it must agree with what the directory works out from the number of hits.
    EXPECT_EQ(h.keywordList.engine(0).PAGECOUNT, demo::Directory::SearchPageCount(hits));
    EXPECT_EQ(h.keywordList.statusText(0), QStringLiteral("搜索完成"));

    // The same keyword again: the engine is finished, nothing is searched.
    EXPECT_TRUE(h.crawler.StartSearch(SearchTab::Keyword, Q(keyword)).isEmpty());
    // An empty answer from StartSearch means no objection, not that a search is running. With its
    // only engine finished for this keyword there is nothing to do.
    EXPECT_FALSE(h.crawler.isSearching());

    // A new keyword restarts it from page 1, and shows and stores every company it finds, those
    // the first keyword found as well: only a resumed walk skips what it stored before.
    // "工" finds machinery companies "机" found too ("重工", "工程机械配件") and chemical ones.
    const std::string other = "工";
    // Collects what the new keyword should find and, apart from that, the companies that match the
    // first keyword too, by name or by scope. These are the ones a wrongly applied skip of stored
    // companies would lose.
    std::set<std::string> otherNames, shared;
    for (int companyId : site_->directory().Search(other)) {
        const std::string& name = site_->directory().Find(companyId)->name;
        otherNames.insert(name);
        if (name.find(keyword) != std::string::npos ||
            site_->directory().Find(companyId)->scope.find(keyword) != std::string::npos)
            shared.insert(name);
    }
    // Without common companies the two searches could not get in each other's way, and the checks
    // below would prove nothing.
    ASSERT_FALSE(shared.empty());
    // The newest id before the second search separates its rows from those of the first, as both
    // belong to the same engine.
    const long long newestBefore = data.store().companies().newestId().valueOr(-1);
    h.runToEnd(SearchTab::Keyword, Q(other));
    EXPECT_EQ(h.crawler.lastSearchKey(), Q(other));
    EXPECT_EQ(h.keywordList.engine(0).PAGECOUNT,
              demo::Directory::SearchPageCount(site_->directory().Search(other).size()));
    EXPECT_EQ(h.keywordList.statusText(0), QStringLiteral("搜索完成"));
    EXPECT_EQ(h.crawler.searchedCount(), static_cast<int>(otherNames.size()));
    std::set<std::string> storedByOther;
    for (const QString& name :
         testing::RowsOn(data.folder().companyFile(),
                         QStringLiteral("SELECT name FROM cominfo WHERE id > %1 AND engineid = %2")
                             .arg(newestBefore)
                             .arg(id)))
        storedByOther.insert(name.toStdString());
    EXPECT_EQ(storedByOther, otherNames);
    // Companies matching both keywords are stored once by each search. With 30 hits, then 20 of
    // which 5 are shared, the engine would hold 50 rows and not 45.
    EXPECT_EQ(data.Count(id), static_cast<long long>(hits + otherNames.size()));
}

TEST_F(CrawlTest, ClearAndResetEngines) {
    DataFolderFixture data(*site_);
    SearchHarness h(data);
    ASSERT_TRUE(data.Load(h.categoryList, 0, kDemoRegion).ok());
    h.runToEnd();
    const int first = h.categoryList.engine(0).ID;
    const int second = h.categoryList.engine(1).ID;
    ASSERT_GT(data.Count(first), 0);
    // The last argument holds row positions in the list, not engine ids. Only the first engine is
    // cleared here, and the second must keep its companies.
    ASSERT_TRUE(ClearEngineRows(data.store(), data.path(), &h.crawler, h.categoryList, {0}).ok());
    EXPECT_EQ(data.Count(first), 0);
    EXPECT_GT(data.Count(second), 0);
    EXPECT_EQ(h.categoryList.statusText(0), QStringLiteral("待搜索"));
    // The pages done go back to 0 while the page count of 3 stays, since it belongs to the
    // engine's setup and not to its progress.
    EXPECT_EQ(h.categoryList.pagesText(0), QStringLiteral("0/3"));
    EXPECT_EQ(data.StoredZt(first), kStatusWaiting);

    std::vector<int> rows;
    for (int row = 0; row < h.categoryList.count(); ++row)
        rows.push_back(row);
    ASSERT_TRUE(ClearEngineRows(data.store(), data.path(), &h.crawler, h.categoryList, rows).ok());
    EXPECT_EQ(data.Count(), 0);
    for (int row = 0; row < h.categoryList.count(); ++row)
        EXPECT_EQ(h.categoryList.engine(row).zt, kStatusWaiting);
}

TEST_F(CrawlTest, ClearingIsRefusedWhileASearchRuns) {
    // The delay of 200 ms per answer keeps the search running through both refusals below.
    std::unique_ptr<DemoSite> slow(StartSite(200));
    DataFolderFixture data(*slow);
    SearchHarness h(data);
    ASSERT_TRUE(data.Load(h.categoryList, 0, kDemoRegion).ok());
    ASSERT_TRUE(h.crawler.StartSearch(SearchTab::Category).isEmpty());
    const Status refused = ClearEngineRows(data.store(), data.path(), &h.crawler, h.categoryList, {0});
    EXPECT_FALSE(refused.ok());
    EXPECT_EQ(refused.reason(), QStringLiteral("正在搜索中，不能清空数据，请先停止搜索"));
    // Another program (here: a crawler of its own) searching the folder refuses it too, naming it.
    EngineListModel other(false);
    // No crawler is given and no row is named, so the refusal can come only from the lock on the
    // data folder. The search holding it runs in this same process, hence the test's own process
    // number in the message.
    const Status locked = ClearEngineRows(data.store(), data.path(), nullptr, other, {});
    EXPECT_FALSE(locked.ok());
    EXPECT_TRUE(locked.reason().contains(QString::number(QCoreApplication::applicationPid())))
        << locked.reason().toStdString();
    h.crawler.StopSearch();
    h.crawler.waitForThreads();
    // The same call that was refused above succeeds once the threads have ended, so the refusal
    // leaves no lasting mark on the folder.
    EXPECT_TRUE(ClearEngineRows(data.store(), data.path(), &h.crawler, h.categoryList, {0}).ok());
    slow->Stop();
}

TEST_F(CrawlTest, AFailedSaveKeepsItsRowsAndTheNextSaveWritesThem) {
    std::unique_ptr<DemoSite> slow(StartSite(10));
    // The second argument makes the store give up on a locked database after 200 ms, so the
    // failure comes quickly.
    DataFolderFixture data(*slow, 200);
    CrawlSettings settings;
    settings.autoSaveRows = 10;
    SearchHarness h(data, settings);
    ASSERT_TRUE(data.Load(h.categoryList, 0, kDemoRegion).ok());
    QStringList failures;
    QObject::connect(&h.crawler, &Crawler::saveFailed, [&](const QString& m) { failures << m; });
    // Another program holds the write lock of cominfo.jdb longer than a save waits for it.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(data.folder().companyFile()).constData(), &other), SQLITE_OK);
    // BEGIN IMMEDIATE takes the write lock at once. A plain BEGIN would take none until the first
    // write, and the saves would pass.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    ASSERT_TRUE(h.crawler.StartSearch(SearchTab::Category).isEmpty());
    ASSERT_TRUE(SearchHarness::waitUntil([&] { return !failures.isEmpty(); }, 30000));
    EXPECT_TRUE(failures.front().contains(data.folder().companyFile())) << failures.front().toStdString();
    EXPECT_TRUE(failures.front().contains(QStringLiteral("locked"))) << failures.front().toStdString();
    // The rows of the failed save are still counted as unsaved, so they have not been dropped from
    // memory.
    EXPECT_GT(h.crawler.unsavedRows(), 0);
    EXPECT_FALSE(h.crawler.lastSaveError().isEmpty());
    // Rolling back releases the lock and writes nothing. The search is still going, so its next
    // save finds the file free and takes the kept rows along.
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    h.crawler.waitForSearchEnd();
    h.crawler.waitForThreads();
    EXPECT_EQ(h.crawler.unsavedRows(), 0);
    // A save that succeeds clears the error left by the one before, so the text describes the
    // latest state only.
    EXPECT_TRUE(h.crawler.lastSaveError().isEmpty());
    ExpectStoredExactlyOnce(data, *slow);
    slow->Stop();
}

// The crawl's reads of where a walk starts and of what it stored, watched for the thread they run
// on; sourceKeys can be made to fail as a damaged file would.
class WatchedWalkReads : public testing::CompanyStoreProxy {
public:
    using CompanyStoreProxy::CompanyStoreProxy;
    Result<long long> newestId() override {
        Note();
        return CompanyStoreProxy::newestId();
    }
    // The call is noted before it may be refused, so a failing read counts as well. The error
    // takes the place of the real read, and the store underneath is not asked.
    Result<std::vector<std::uint64_t>> sourceKeys(int engineId, long long afterId) override {
        Note();
        if (refuse)
            return Status::Error(QStringLiteral("cominfo.jdb"), QStringLiteral("disk I/O error"));
        return CompanyStoreProxy::sourceKeys(engineId, afterId);
    }
    // These are atomic because several walks may call the store at once, each from its own thread.
    std::atomic<int> onOwner{0};
    std::atomic<int> elsewhere{0};
    std::atomic<bool> refuse{false};

private:
    // Picks one of the two counters by comparing the calling thread with the one that built this
    // object. The object must therefore be created on the owner thread, as both tests using it do.
    void Note() { ++(QThread::currentThread() == owner_ ? onOwner : elsewhere); }
    QThread* const owner_ = QThread::currentThread();
};

// A store whose company area is another one.
class StoreWithCompanies : public Store {
public:
    // Only references are kept, so the inner store and the replacement must outlive this object
    // and every crawler working with it.
    StoreWithCompanies(Store& inner, CompanyStore& companies) : inner_(inner), companies_(companies) {}
    EngineStore& engines() override { return inner_.engines(); }
    CompanyStore& companies() override { return companies_; }
    SettingsStore& settings() override { return inner_.settings(); }
    MailStore& mail() override { return inner_.mail(); }
    FavouriteStore& favourites() override { return inner_.favourites(); }
    LogStore& log() override { return inner_.log(); }
    DictionaryStore& dictionary() override { return inner_.dictionary(); }
    Status upgradeSchema() override { return inner_.upgradeSchema(); }
    QString folder() const override { return inner_.folder(); }
    QString mainFile() const override { return inner_.mainFile(); }
    QString companyFile() const override { return inner_.companyFile(); }

private:
    Store& inner_;
    CompanyStore& companies_;
};

// The owner thread runs the lists and the models; the store is read by the walks' own threads.
TEST_F(CrawlTest, WalksReadTheStoreOffTheOwnerThread) {
    DataFolderFixture data(*site_);
    // Declared before the crawler so that it is still there while the crawler shuts down.
    WatchedWalkReads watched(data.store().companies());
    StoreWithCompanies store(data.store(), watched);
    EngineListModel categoryList(false), keywordList(true);
    ResultListModel results;
    Crawler crawler(store, data.path(), &categoryList, &keywordList, &results);
    ASSERT_TRUE(data.Load(categoryList, 0, kDemoRegion).ok());
    ASSERT_TRUE(crawler.StartSearch(SearchTab::Category).isEmpty());
    crawler.waitForSearchEnd();
    crawler.waitForThreads();
    EXPECT_EQ(watched.onOwner.load(), 0);
    // Each walk makes two reads, the newest id and the source keys, so seven engines give at least
    // 14. This also shows that the reads went through the watched store, without which the zero
    // above would be empty.
    EXPECT_GE(watched.elsewhere.load(), 2 * categoryList.count());  // where each walk starts, what it stored
    ExpectStoredExactlyOnce(data, *site_);
}

// A walk that cannot read what its engine stored stops the search and says why; nothing is fetched
// for it.
TEST_F(CrawlTest, AStoreThatCannotBeReadStopsTheSearch) {
    DataFolderFixture data(*site_);
    WatchedWalkReads watched(data.store().companies());
    // The refusal is set before the start, so no walk can read its stored companies successfully
    // first.
    watched.refuse = true;
    StoreWithCompanies store(data.store(), watched);
    EngineListModel categoryList(false), keywordList(true);
    ResultListModel results;
    Crawler crawler(store, data.path(), &categoryList, &keywordList, &results);
    ASSERT_TRUE(data.Load(categoryList, 0, kDemoRegion).ok());
    QStringList failures;
    QObject::connect(&crawler, &Crawler::saveFailed, [&](const QString& m) { failures << m; });
    const std::size_t requestsBefore = site_->Requests().size();
    ASSERT_TRUE(crawler.StartSearch(SearchTab::Category).isEmpty());
    crawler.waitForSearchEnd();
    crawler.waitForThreads();
    ASSERT_FALSE(failures.isEmpty());
    // The message is made of the file and the reason given to Status::Error, joined with a colon,
    // so the user learns which file failed.
    EXPECT_EQ(failures.front(), QStringLiteral("cominfo.jdb: disk I/O error"));
    EXPECT_FALSE(crawler.isSearching());
    // An unchanged number of requests shows that the stored companies are read before the first
    // page is asked for. Fetching first would waste requests whose results could not be checked
    // for doubles.
    EXPECT_EQ(site_->Requests().size(), requestsBefore);
    EXPECT_EQ(data.Count(), 0);
}

// Rows the database refuses alone during a crawl are told, not only logged.
class RefusingOneRow : public testing::CompanyStoreProxy {
public:
    using CompanyStoreProxy::CompanyStoreProxy;
    Result<SaveOutcome> save(const std::vector<Company>& companies,
                             const std::vector<ProgressUpdate>& progress) override {
        // A save may carry progress alone. There is then no first company to leave out, and
        // begin() + 1 would run past the end.
        if (companies.empty())
            return CompanyStoreProxy::save(companies, progress);
        // The first company of each save stands for one the database will not take.
        Result<SaveOutcome> outcome =
            CompanyStoreProxy::save(std::vector<Company>(companies.begin() + 1, companies.end()), progress);
        // A batch of 10 stores at most 9 and reports one more refused. The count is added to what
        // the real store refused, and only when the save itself succeeded, since a failed save
        // will be tried again with the same rows.
        if (outcome)
            ++outcome->refused;
        return outcome;
    }
};

TEST_F(CrawlTest, CompaniesTheDatabaseRefusesAreTold) {
    DataFolderFixture data(*site_);
    RefusingOneRow refusing(data.store().companies());
    StoreWithCompanies store(data.store(), refusing);
    EngineListModel categoryList(false), keywordList(true);
    ResultListModel results;
    Crawler crawler(store, data.path(), &categoryList, &keywordList, &results);
    CrawlSettings settings;
    // Small batches give several saves and so several refusals, which must add up across the
    // signals.
    settings.autoSaveRows = 10;
    crawler.setSettings(settings);
    ASSERT_TRUE(data.Load(categoryList, 0, kDemoRegion).ok());
    int told = 0;
    QObject::connect(&crawler, &Crawler::companiesRefused, [&](int count) { told += count; });
    ASSERT_TRUE(crawler.StartSearch(SearchTab::Category).isEmpty());
    crawler.waitForSearchEnd();
    crawler.waitForThreads();
    EXPECT_GT(told, 0);
    // Every company found is either stored or told as refused. One that vanished without a word
    // would make the sum too small.
    EXPECT_EQ(data.Count() + told, ExpectedTotal(data, *site_));
}

TEST_F(CrawlTest, OneSearchAtATimeOnADataFolder) {
    std::unique_ptr<DemoSite> slow(StartSite(100));
    DataFolderFixture data(*slow);
    // Both crawlers live in this process, so the lock must tell apart two searches and not merely
    // two programs.
    SearchHarness first(data);
    SearchHarness second(data);
    ASSERT_TRUE(data.Load(first.categoryList, 0, kDemoRegion).ok());
    ASSERT_TRUE(data.Load(second.categoryList, 0, kDemoRegion).ok());
    ASSERT_TRUE(first.crawler.StartSearch(SearchTab::Category).isEmpty());
    const QString refused = second.crawler.StartSearch(SearchTab::Category);
    EXPECT_TRUE(refused.contains(QStringLiteral("进程号 %1").arg(QCoreApplication::applicationPid())))
        << refused.toStdString();
    EXPECT_FALSE(second.crawler.isSearching());
    // The command line is refused the same way and exits with a failure.
    QProcess cli;
    // A real second process shows that the lock also holds between programs, and that scripts can
    // recognise the refusal by the exit code.
    cli.start(QStringLiteral(TORVANE_BIN_DIR "/torvane-cli"),
              {QStringLiteral("--data-dir"), data.path(), QStringLiteral("crawl"), QStringLiteral("--region"),
               QString::number(kDemoRegion)});
    ASSERT_TRUE(cli.waitForFinished(60000));
    EXPECT_EQ(cli.exitCode(), 1);
    EXPECT_TRUE(
        QString::fromUtf8(cli.readAllStandardError()).contains(QStringLiteral("正在此数据文件夹中搜索")));
    first.crawler.StopSearch();
    first.crawler.waitForThreads();
    // Once the search has ended, the folder is free again.
    EXPECT_TRUE(second.crawler.StartSearch(SearchTab::Category).isEmpty());
    // This search was started only to show that the folder can be locked again. Stopping it and
    // waiting ends its use of the folder before the test's objects go away.
    second.crawler.StopSearch();
    second.crawler.waitForThreads();
    slow->Stop();
}

// torvane-cli crawling the demo region of a data folder, as a child process.
QStringList CrawlArguments(const QString& folder, const QStringList& extra = {}) {
    // The extra options come after the region, so they are read as options of the crawl command.
    return QStringList{QStringLiteral("--data-dir"), folder, QStringLiteral("crawl"),
                       QStringLiteral("--region"), QString::number(kDemoRegion)} +
           extra;
}

TEST_F(CrawlTest, TheCommandLineOnACategoryWithoutEnginesTakesNoTime) {
    DataFolderFixture data(*site_);
    QProcess cli;
    // The region plus 100 holds no engines in a fresh folder. An empty list counts as success with
    // exit code 0, and the totals are still printed.
    cli.start(QStringLiteral(TORVANE_BIN_DIR "/torvane-cli"),
              {QStringLiteral("--data-dir"), data.path(), QStringLiteral("crawl"), QStringLiteral("--region"),
               QString::number(kDemoRegion + 100)});
    ASSERT_TRUE(cli.waitForFinished(60000));
    const QString out = QString::fromUtf8(cli.readAllStandardOutput());
    EXPECT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
    EXPECT_TRUE(
        out.contains(QStringLiteral("engines: 0 running, 0/0 finished; companies: 0; elapsed 0:0:0\n")))
        << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("Search finished: 0 companies found, 0 stored")))
        << out.toStdString();
}

TEST_F(CrawlTest, TheCommandLineFailsWhenFoundCompaniesCouldNotBeSaved) {
    std::unique_ptr<DemoSite> slow(StartSite(5));
    DataFolderFixture data(*slow);
    // No file of the child may grow past 48 KB: the log of the record file fills after a few saves.
    QProcess cli;
    // The limit is in blocks of 512 bytes: 96 * 512 = 49152, which is 48 KB. Ignoring the signal
    // makes an oversized write fail with an error where it would otherwise kill the process, and
    // an ignored signal stays ignored across exec. "$0" is the program's path and "$@" its
    // arguments.
    const QStringList shell{QStringLiteral("-c"),
                            QStringLiteral("trap '' XFSZ; ulimit -f 96; exec \"$0\" \"$@\""),
                            QStringLiteral(TORVANE_BIN_DIR "/torvane-cli")};
    // Saving after every 5 rows lets some saves succeed before the limit is reached, so the run
    // ends with part of the companies stored.
    cli.start(QStringLiteral("/bin/sh"),
              shell + CrawlArguments(data.path(), {QStringLiteral("--auto-save"), QStringLiteral("5")}));
    ASSERT_TRUE(cli.waitForFinished(120000));
    const QString err = QString::fromUtf8(cli.readAllStandardError());
    EXPECT_EQ(cli.exitCode(), 1) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("could not be saved"))) << err.toStdString();
    // What was stored stays; crawling again stores the rest, each company once.
    QProcess again;
    // Started without the shell and so without the size limit. It must pick up the companies that
    // the first run found but could not store.
    again.start(QStringLiteral(TORVANE_BIN_DIR "/torvane-cli"), CrawlArguments(data.path()));
    ASSERT_TRUE(again.waitForFinished(120000));
    EXPECT_EQ(again.exitCode(), 0) << again.readAllStandardError().toStdString();
    ExpectStoredExactlyOnce(data, *slow);
    slow->Stop();
}

// After a kill at any moment, what the engine table says was done is stored: every company of the
// list pages an engine counts as done, no company twice, and each engine's count is what it stored.
void ExpectProgressAgreesWithStoredCompanies(DataFolderFixture& data, const DemoSite& site) {
    EngineListModel list(false);
    ASSERT_TRUE(data.Load(list, 0, kDemoRegion).ok());
    ASSERT_EQ(list.count(), 7);
    // The same name under the same engine but with another source is a different entry. Only rows
    // equal in all three columns are doubles.
    EXPECT_TRUE(testing::RowsOn(data.folder().companyFile(),
                                QStringLiteral("SELECT engineid, name FROM cominfo GROUP BY engineid, name, "
                                               "notefrom HAVING count(*) > 1"))
                    .isEmpty());
    for (int row = 0; row < list.count(); ++row) {
        const TEngine& e = list.engine(row);
        SCOPED_TRACE(e.NAME);
        // The count in the engine table and the rows in the company file must agree, although they
        // are kept in two different files. A kill between the two writes would show up here.
        EXPECT_EQ(e.resultcount, data.Count(e.ID));
        if (e.PageIndex != 0)
            continue;  // the demo engines walk one list address
        const demo::Category* category = nullptr;
        for (const demo::Category& c : site.directory().categories()) {
            if (e.NAME.find(c.name) != std::string::npos)
                category = &c;
        }
        ASSERT_NE(category, nullptr);
        std::set<std::string> stored;
        for (const QString& n :
             testing::RowsOn(data.folder().companyFile(),
                             QStringLiteral("SELECT name FROM cominfo WHERE engineid=%1").arg(e.ID)))
            stored.insert(n.toStdString());
        // Only the pages counted as done are checked. Companies of the next page may already be
        // stored when the kill comes; that is allowed, because resuming skips them.
        for (int page = 1; page <= e.wcpage; ++page) {
            for (int companyId : category->IdsOnPage(page))
                EXPECT_TRUE(stored.count(site.directory().Find(companyId)->name))
                    << "page " << page << " counted as done without "
                    << site.directory().Find(companyId)->name;
        }
    }
}

TEST_F(CrawlTest, CrawlsKilledAtRandomMomentsResumeWithoutLossOrDoubles) {
    std::unique_ptr<DemoSite> slow(StartSite(8));
    DataFolderFixture data(*slow);
    const QString cli = QStringLiteral(TORVANE_BIN_DIR "/torvane-cli");
    // Saving every 5 rows or every second makes many small writes, so a kill has a good chance of
    // landing between or inside them.
    const QStringList args =
        CrawlArguments(data.path(), {QStringLiteral("--auto-save"), QStringLiteral("5"),
                                     QStringLiteral("--save-seconds"), QStringLiteral("1")});
    // The seed differs from run to run and is printed with a failure, so the same delays can be
    // drawn again. The exact moment of a kill still depends on how fast the machine is.
    const unsigned seed = static_cast<unsigned>(QDateTime::currentMSecsSinceEpoch());
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    // Kills land anywhere in a crawl of the region: from the program's start to near its end.
    QElapsedTimer total;
    total.start();
    {
        // One undisturbed crawl is timed to learn how long it takes on this machine, and the kill
        // delays are scaled to it.
        QProcess whole;
        whole.start(cli, args);
        ASSERT_TRUE(whole.waitForFinished(120000));
        ASSERT_EQ(whole.exitCode(), 0) << whole.readAllStandardError().toStdString();
    }
    const int crawlMs = static_cast<int>(total.elapsed());
    EngineListModel fresh(false);
    ASSERT_TRUE(data.Load(fresh, 0, kDemoRegion).ok());
    std::vector<int> all(static_cast<size_t>(fresh.count()));
    std::iota(all.begin(), all.end(), 0);
    // The timing crawl finished every engine, so the folder is cleared; otherwise the children
    // would find nothing to do. No crawler exists in this process, hence the null pointer.
    ASSERT_TRUE(ClearEngineRows(data.store(), data.path(), nullptr, fresh, all).ok());
    // A crawl of 3000 ms gives delays from 20 to 2700 ms. For a very short one, say 30 ms, nine
    // tenths would be 27, so the upper end is raised to 40 and the range stays valid.
    std::uniform_int_distribution<int> delay(20, std::max(40, crawlMs * 9 / 10));
    int kills = 0, finished = 0;
    // Ends after 20 kills or after 150 seconds, which include the timing crawl. On a slow machine
    // the check after the loop then reports too few kills.
    while (kills < 20 && total.elapsed() < 150000) {
        QProcess child;
        child.start(cli, args);
        ASSERT_TRUE(child.waitForStarted());
        // True means the child ended by itself within the delay. Such a round is checked for
        // completeness and does not count as a kill.
        if (child.waitForFinished(delay(random))) {
            // It finished first: start the region over, as a reset would.
            ASSERT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
            ++finished;
            ExpectStoredExactlyOnce(data, *slow);
            EngineListModel list(false);
            ASSERT_TRUE(data.Load(list, 0, kDemoRegion).ok());
            std::vector<int> rows(static_cast<size_t>(list.count()));
            std::iota(rows.begin(), rows.end(), 0);
            ASSERT_TRUE(ClearEngineRows(data.store(), data.path(), nullptr, list, rows).ok());
            continue;
        }
        ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
        // Waits until the killed process is really gone, so that the folder is examined when
        // nobody writes to it any more.
        ASSERT_TRUE(child.waitForFinished(10000));
        ++kills;
        ExpectProgressAgreesWithStoredCompanies(data, *slow);
        // Leaves at the first failure, as further rounds would build on a folder already known to
        // be wrong and bury the message that matters.
        if (HasFatalFailure() || HasFailure())
            break;
    }
    EXPECT_GE(kills, 20);
    // Resumed to the end, every company is stored exactly once.
    QProcess last;
    last.start(cli, args);
    ASSERT_TRUE(last.waitForFinished(120000));
    EXPECT_EQ(last.exitCode(), 0) << last.readAllStandardError().toStdString();
    ExpectStoredExactlyOnce(data, *slow);
    const long long stored = data.Count();
    // Counts the different entries, so that stored minus distinct gives the doubles. The figures
    // are printed for the reader; the checks above decide whether the test passes.
    const long long distinct =
        data.folder()
            .scalarCominfo(QStringLiteral(
                "SELECT count(*) FROM (SELECT DISTINCT engineid, name, notefrom FROM cominfo)"))
            .toLongLong();
    std::cout << "[ figures  ] " << kills << " kills, " << finished << " crawls finished first, "
              << ExpectedTotal(data, *slow) << " companies expected, " << stored << " stored, "
              << (stored - distinct) << " doubled\n";
    slow->Stop();
}

TEST(SourceKeySetTest, AnswersAsASetAcrossMergesOfItsTail) {
    // Keys repeat within the tail, across a merge and against keys read at the start.
    SourceKeySet keys({7, 3, 7, 1000});
    std::set<std::uint64_t> expected{3, 7, 1000};
    EXPECT_EQ(keys.size(), 3u);
    std::uint64_t x = 1;
    for (int i = 0; i < 5000; ++i) {
        // A simple number generator with a fixed start, so every run sees the same keys. Unsigned
        // overflow wraps by definition and is intended here.
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        // The high bits are used because the low bits of such a generator repeat quickly. With
        // 5000 draws from 2500 values, many keys are bound to come again.
        const std::uint64_t key = (x >> 33) % 2500;
        // Both inserts tell whether the key was new, so std::set acts as the model and every step
        // is compared, not only the final content.
        ASSERT_EQ(keys.insert(key), expected.insert(key).second) << i;
    }
    EXPECT_EQ(keys.size(), expected.size());
    // Keys from 2500 to 2599 are never inserted, so the loop also asks for keys beyond the largest
    // one.
    for (std::uint64_t key = 0; key < 2600; ++key)
        ASSERT_EQ(keys.contains(key), expected.count(key) == 1) << key;
}

TEST(CompanyRowsTest, ValuesAreTakenByPositionAndTheSourceIsTheFirstAddress) {
    TEngine e;
    e.ID = 7;
    e.ComName = "<b>(.*?)</b>";
    e.ComTel = "<i>(.*?)</i>";
    e.ComUrl = "<u>(.*?)</u>";
    // There are three names, two telephones and one web address. The second telephone goes with
    // the second name because of its position in the list of matches, and the third company is
    // left without one.
    const std::string page = "<b>甲</b><i>1</i><u>暂无</u><b>乙</b><i>2</i><b>丙</b>";
    const Company f =
        GetCompany("http://h/a.html", page, e, [](const std::string&) { return std::string(); });
    // The number of names decides the number of rows. Both addresses of the job are passed, and
    // the part before "^" becomes the source.
    const std::vector<Company> rows = CompanyRows(f, "http://h/a.html^http://h/b.html", e.ID);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2][CompanyField::Name], "丙");
    EXPECT_EQ(rows[1][CompanyField::Tel], "2");
    EXPECT_EQ(rows[2][CompanyField::Tel], "");
    EXPECT_EQ(rows[0][CompanyField::Url], "");  // "暂无" is no web address
    EXPECT_EQ(rows[0][CompanyField::Source], "http://h/a.html");
    EXPECT_EQ(rows[0].engineId, 7);
}

TEST(CompanyRowsTest, FollowUpRulesFetchTheLinkedPageAndBlockSplitPicksElements) {
    TEngine e;
    // The pattern before "^" finds the link, (ID) stands for the captured text, and the template
    // after "$$" is applied to the fetched page. The capture contact.asp?id=5 is resolved against
    // /co/show.asp and gives /co/contact.asp?id=5.
    e.ComName = "<a href=(contact\\w*\\.asp\\?id=\\d+)>^(ID)$$<h1>(.*?)</h1>";
    std::vector<std::string> fetched;
    const Company f = GetCompany("http://h/co/show.asp", "<a href=contact.asp?id=5>联系</a>", e,
                                 [&](const std::string& url) {
                                     fetched.push_back(url);
                                     return std::string("<h1>某公司</h1>");
                                 });
    EXPECT_EQ(fetched, std::vector<std::string>{"http://h/co/contact.asp?id=5"});
    EXPECT_EQ(f[CompanyField::Name], "某公司");

    TEngine b;
    // (SPLIT) cuts the matched block at the line breaks into four elements, counted from 0. The
    // name gets element 0, the telephone template "3" the last one, and "9||1" falls back to
    // element 1 because there is no element 9.
    b.ComName = "<div class=\"c\">(.*?)</div>(SPLIT)\r\n";
    b.ComTel = "3";
    b.ComLxr = "9||1";
    const Company g = GetCompany("http://h/", "<div class=\"c\">名称\r\n张三\r\n地址\r\n0731-1</div>", b,
                                 [](const std::string&) { return std::string(); });
    EXPECT_EQ(g[CompanyField::Name], "名称");
    EXPECT_EQ(g[CompanyField::Tel], "0731-1");
    EXPECT_EQ(g[CompanyField::Contact], "张三");

    TEngine broken;  // a follow-up rule that does not compile: no company
    broken.ComName = "(unclosed^x$$<h1>(.*?)</h1>";
    EXPECT_EQ(GetCompany("http://h/", "<h1>x</h1>", broken,
                         [](const std::string&) { return std::string(); })[CompanyField::Name],
              "");
}

// Every field's template runs under a matching budget of its own: one that runs out leaves its
// field empty and is named in the report while the other fields are cut; a follow-up rule that
// runs out counts as the name's template, so the page yields no company; a stop ends the cutting.
TEST(CompanyRowsTest, ATemplateThatRunsOutLeavesItsFieldEmptyAndIsReported) {
    // "(a|aa)+$" backtracks for about 20 s over these runs of "a" before the "b" fails it.
    std::string page = "<b>甲</b><i>1</i>";
    // The long row of failing runs makes the pattern far slower than the 30 ms allowed, so the
    // result does not depend on a fast or slow machine.
    for (int i = 0; i < 1100; ++i)
        page += std::string(28, 'a') + "b";
    const regex::MatchLimits tight{std::chrono::milliseconds(30)};
    const auto noFetch = [](const std::string&) { return std::string(); };
    TEngine e;
    e.ComName = "<b>(.*?)</b>";
    e.ComTel = "<i>(.*?)</i>";
    e.ComFax = "(a|aa)+$";
    // The first alternative finds nothing, so the second is tried and runs out. The field is still
    // reported, which shows that the alternatives of a template are covered too.
    e.cs[2] = "<u>(.*?)</u>||(a|aa)+$";
    CutReport report;
    const Company f = GetCompany("http://h/", page, e, noFetch, tight, &report);
    EXPECT_EQ(f[CompanyField::Name], "甲");
    EXPECT_EQ(f[CompanyField::Tel], "1");
    EXPECT_EQ(f[CompanyField::Fax], "");
    // The report lists the fields in the order they are cut, and index 2 of the extra templates is
    // the field Extra3.
    EXPECT_EQ(report.ranOut, (std::vector<CompanyField>{CompanyField::Fax, CompanyField::Extra3}));
    EXPECT_FALSE(report.stopped);

    // The slow fax and extra templates are emptied, so only the follow-up rule can appear in the
    // report.
    TEngine rule = e;
    rule.ComName = "(a|aa)+$^more.html$$<b>(.*?)</b>";
    rule.ComFax.clear();
    rule.cs[2].clear();
    std::vector<std::string> fetched;
    CutReport ruleReport;
    const Company g = GetCompany(
        "http://h/", page, rule,
        [&](const std::string& url) {
            fetched.push_back(url);
            return std::string();
        },
        tight, &ruleReport);
    EXPECT_EQ(g[CompanyField::Name], "");
    EXPECT_EQ(ruleReport.ranOut, std::vector<CompanyField>{CompanyField::Name});
    // The rule gave no link before its time ran out, so there was no page to ask for.
    EXPECT_TRUE(fetched.empty());

    // The stop is set before cutting begins and the budget is an hour. Even the quick name
    // template must then yield nothing, and the report says stopped but names no field, because no
    // time limit was reached.
    std::atomic<bool> stop{true};
    CutReport stopReport;
    const Company h = GetCompany("http://h/", page, e, noFetch, {std::chrono::hours(1), &stop}, &stopReport);
    EXPECT_TRUE(stopReport.stopped);
    EXPECT_EQ(h[CompanyField::Name], "");
    EXPECT_TRUE(stopReport.ranOut.empty());
}

TEST_F(CrawlTest, EngineFilesImportExportAndRecordFile) {
    DataFolderFixture data(*site_);
    QTemporaryDir out;
    const QString demoFile = QStringLiteral(TORVANE_SOURCE_DIR "/data/demo/demo.cpt");

    // The region root takes nothing; a category takes every engine of the file.
    EngineStore& engineStore = data.store().engines();
    // With both the category and the region 0, the target is the root of the tree, and the import
    // adds nothing.
    EXPECT_TRUE(ImportEngineFile(engineStore, demoFile, 0, 0, 0).newIds.empty());
    const EngineImportResult r = ImportEngineFile(engineStore, demoFile, 0, kDemoRegion + 200, 0);
    ASSERT_TRUE(r.fileRead);
    EXPECT_EQ(r.newIds.size(), 7u);
    EXPECT_TRUE(r.unrecognizedLines.empty());
    EXPECT_EQ(EngineImportMessage(r), "引擎导入成功!");
    EXPECT_FALSE(
        ImportEngineFile(engineStore, out.filePath(QStringLiteral("missing.cpt")), 0, 5, 0).fileRead);

    // Lines that cannot be engines are skipped; the good lines around them are stored.
    QFile demo(demoFile);
    ASSERT_TRUE(demo.open(QIODevice::ReadOnly));
    const QList<QByteArray> demoLines = demo.readAll().split('\n');
    const QString mixed = out.filePath(QStringLiteral("mixed.cpt"));
    QFile mixedFile(mixed);
    ASSERT_TRUE(mixedFile.open(QIODevice::WriteOnly));
    mixedFile.write(demoLines[0] + "\n" + QByteArray("\x89PNG\r\n\x1a\x00\x00\r\n", 11) + demoLines[1] +
                    "\n");
    mixedFile.close();
    const EngineImportResult m = ImportEngineFile(engineStore, mixed, 0, kDemoRegion + 400, 0);
    EXPECT_EQ(m.newIds.size(), 2u);
    ASSERT_EQ(m.unrecognizedLines.size(), 2u);
    EXPECT_EQ(m.unrecognizedLines[0].line, 2);
    EXPECT_EQ(m.unrecognizedLines[1].line, 3);
    // Lines that are not engines and engines that could not be stored are counted apart, and here
    // only the first kind occurs.
    EXPECT_EQ(m.unsavedLines, 0);

    // Exported from the category list and imported again, every engine comes back field for field.
    EngineListModel original(false);
    ASSERT_TRUE(data.Load(original, 0, kDemoRegion).ok());
    const QString listFile = out.filePath(QStringLiteral("list.cpt"));
    std::vector<TEngine> engines;
    for (int row = 0; row < original.count(); ++row)
        engines.push_back(original.engine(row));
    ASSERT_TRUE(ExportEngineList(listFile, engines).ok());
    ASSERT_EQ(ImportEngineFile(engineStore, listFile, 0, kDemoRegion + 300, 0).newIds.size(), 7u);
    EngineListModel copy(false);
    ASSERT_TRUE(data.Load(copy, 0, kDemoRegion + 300).ok());
    ASSERT_EQ(copy.count(), original.count());
    // Engines are paired by name, since an import need not keep the order of the list. The
    // pointers lead into the copy's list, which must not be reloaded while they are used.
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
    const std::string stored =
        data.folder()
            .scalarMain(QStringLiteral("SELECT comname FROM engine WHERE dq=9300 AND name=:name"),
                        {{QStringLiteral(":name"), Q(original.engine(0).NAME)}})
            .toString()
            .toStdString();
    // The list hands out readable templates, so the column is read directly to see its stored
    // form. It must differ from the readable text and turn back into it with the deployment's key.
    EXPECT_NE(stored, original.engine(0).ComName);
    EXPECT_EQ(DecipherText(stored, data.app().deployment().engineTemplateKey), original.engine(0).ComName);

    // One engine: its file and, beside it, the record file of every engine with its name.
    const QString one = out.filePath(QStringLiteral("one.cpt"));
    // Starts out as an error, so the check below passes only if ExportEngine really reported on
    // the record file.
    Status recordFile = Status::Error(QString(), QStringLiteral("not told"));
    ASSERT_TRUE(ExportEngine(engineStore, one, original.engine(0), &recordFile));
    EXPECT_TRUE(recordFile.ok()) << recordFile.message().toStdString();
    // The record file is named after the engine's id and lies in the folder of the exported file.
    const QString xml = out.filePath(QString::number(original.engine(0).ID) + QStringLiteral(".xml"));
    const Result<std::vector<EngineRecordRow>> read = ReadEngineRecordFile(xml);
    ASSERT_TRUE(read.ok()) << read.status().message().toStdString();
    const std::vector<EngineRecordRow>& rows = *read;
    // The name occurs in the demo region and in the three regions imported into above, those
    // numbered 200, 300 and 400 higher.
    ASSERT_EQ(rows.size(), 4u);  // the shipped engine and its three imported copies share the name
    // The first row holds every column of the exported engine's row, value for value.
    const Result<std::vector<EngineColumns>> storedRows =
        engineStore.engineRowsNamed(Q(original.engine(0).NAME));
    ASSERT_TRUE(storedRows && !storedRows->empty());
    const EngineColumns& row = storedRows->front();
    ASSERT_EQ(rows[0].size(), row.size());
    for (size_t i = 0; i < row.size(); ++i) {
        SCOPED_TRACE(row[i].first.toStdString());
        EXPECT_EQ(rows[0][i].name, row[i].first);
        // A column without a value must come back as missing and not as an empty text, so presence
        // is compared before the content.
        EXPECT_EQ(rows[0][i].value.has_value(), row[i].second.isValid() && !row[i].second.isNull());
        EXPECT_EQ(rows[0][i].value.value_or(QString()), row[i].second.toString());
    }
}

}  // namespace
}  // namespace torvane
