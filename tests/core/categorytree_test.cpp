// Category tree and engine list maintenance: building the tree from dqb and hyb, what a selected
// node loads, the category dialog's checks and rows, deleting a category with its engines and
// companies, moving an engine, "上移"/"下移", removing a row and deleting an engine.
#include <gtest/gtest.h>

#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <string>
#include <vector>

#include "authoring/categorytree.h"
#include "authoring/moveengine.h"
#include "authoring/sortcategory.h"
#include "crawl/enginelist.h"
#include "support/test_context.h"

namespace torvane {
namespace {

QString Q(const char* s) {
    return QString::fromUtf8(s);
}

// The tree as lines: two spaces per level, then "name id/kind".
QStringList Dump(const CategoryTreeModel& model, const QModelIndex& parent = QModelIndex(), int depth = 0) {
    // Depth first: a node's line comes before those of its children, so the list reads like the
    // fully unfolded tree from top to bottom.
    QStringList lines;
    for (int r = 0; r < model.rowCount(parent); ++r) {
        const QModelIndex i = model.index(r, 0, parent);
        const TEngineSort* n = model.node(i);
        lines << QString(depth * 2, QLatin1Char(' ')) +
                     QStringLiteral("%1 %2/%3").arg(n->name).arg(n->id).arg(n->kind);
        lines << Dump(model, i, depth + 1);
    }
    return lines;
}

// Lines of the four top-level entries with what hangs under the two category roots.
QStringList Tree(const QStringList& industries, const QStringList& regions,
                 const QStringList& topLevel = {}) {
    // Rows without a usable parent stand after the region branch, because they are appended to the
    // top level behind the four fixed entries.
    QStringList lines{Q("按关键字搜索 -1/-1"), Q("计划任务 -2/-2"), Q("按行业搜索 0/0")};
    lines << industries << Q("按地区搜索 0/1") << regions << topLevel;
    return lines;
}

// One set of rows from both tables and the tree they must give. The label only describes the case;
// the test's name is made from its index.
struct BuildCase {
    const char* label;
    std::vector<CategoryRow> regions;     // in sortid order
    std::vector<CategoryRow> industries;  // in descending id order
    QStringList expected;
    const char* initial;  // caption of the node at display index 3
};

class BuildTreeTest : public ::testing::TestWithParam<BuildCase> {};

// The display index counts the lines of the unfolded tree from 0: keyword, schedule and industry
// root take 0 to 2. Index 3 is thus the first industry, or the region root when nothing hangs
// under the industry root.
TEST_P(BuildTreeTest, PlacesRowsAndSelectsDisplayIndexThree) {
    const BuildCase& c = GetParam();
    CategoryTreeModel model;
    model.BuildTree(c.regions, c.industries);
    EXPECT_EQ(Dump(model), c.expected);
    const TEngineSort* initial = model.node(model.initialIndex());
    // Stops before the name is read through a null pointer.
    ASSERT_NE(initial, nullptr);
    EXPECT_EQ(initial->name, Q(c.initial));
}

// The rows cover the ways a parent can be found or missed. A child may be read before its parent,
// so placement cannot rely on reading order. In the loop of 3 and 4 the row read first, 3, goes to
// the top level and 4 hangs under it; a row that names itself as parent goes to the top level too.
// Region orphans come before industry orphans. Tests are named by number, because gtest does not
// take spaces or punctuation in names.
INSTANTIATE_TEST_SUITE_P(
    Cases, BuildTreeTest,
    ::testing::Values(
        BuildCase{"empty tables: the four entries only, the region root selected",
                  {},
                  {},
                  Tree({}, {}),
                  "按地区搜索"},
        BuildCase{"rows under their roots and parents; the first industry is selected",
                  {{1, Q("广东省"), 0}, {101, Q("广州市"), 1}, {2, Q("北京市"), 0}},
                  {{900, Q("机械"), 0}, {800, Q("机床"), 900}, {899, Q("化工"), 0}},
                  Tree({Q("  机械 900/0"), Q("    机床 800/0"), Q("  化工 899/0")},
                       {Q("  广东省 1/1"), Q("    广州市 101/1"), Q("  北京市 2/1")}),
                  "机械"},
        BuildCase{"a parent read later still takes its child (region by sortid, industry by id)",
                  {{101, Q("广州市"), 1}, {1, Q("广东省"), 0}, {102, Q("深圳市"), 1}},
                  {{901, Q("数控机床"), 900}, {900, Q("机械"), 0}},
                  Tree({Q("  机械 900/0"), Q("    数控机床 901/0")},
                       {Q("  广东省 1/1"), Q("    广州市 101/1"), Q("    深圳市 102/1")}),
                  "机械"},
        BuildCase{"a deleted parent sends the row to the top level, its own children with it",
                  {{7, Q("孤儿"), 55}, {8, Q("孤儿之子"), 7}, {1, Q("广东省"), 0}},
                  {{700, Q("无主行业"), 66}},
                  Tree({}, {Q("  广东省 1/1")}, {Q("孤儿 7/1"), Q("  孤儿之子 8/1"), Q("无主行业 700/0")}),
                  "按地区搜索"},
        BuildCase{"an industry row never hangs under a region of the same id",
                  {{5, Q("山西省"), 0}},
                  {{600, Q("煤炭"), 5}},
                  Tree({}, {Q("  山西省 5/1")}, {Q("煤炭 600/0")}),
                  "按地区搜索"},
        BuildCase{"a loop of parents ends at the top level in reading order",
                  {{3, Q("甲"), 4}, {4, Q("乙"), 3}, {6, Q("自指"), 6}},
                  {},
                  Tree({}, {}, {Q("甲 3/1"), Q("  乙 4/1"), Q("自指 6/1")}),
                  "按地区搜索"}),
    [](const ::testing::TestParamInfo<BuildCase>& info) { return "case" + std::to_string(info.index); });

// The picture of a category depends on whether it has children at the moment, so adding the first
// child and removing the last one both change it.
TEST(CategoryTreeModelTest, ImagesFollowChildrenAndNodesCanBeAddedRenamedRemoved) {
    CategoryTreeModel model;
    model.BuildTree({{1, Q("广东省"), 0}}, {});
    const QModelIndex keyword = model.indexAtDisplayIndex(0);
    const QModelIndex schedule = model.indexAtDisplayIndex(1);
    const QModelIndex industryRoot = model.indexAtDisplayIndex(2);
    const QModelIndex regionRoot = model.indexAtDisplayIndex(3);
    // A plain QModelIndex is not updated when the model changes. This one stays usable below
    // because rows are added and removed only under the province, which keeps its own row.
    QModelIndex province = model.findNode(1, kSortRegion);
    EXPECT_EQ(model.imageOf(keyword), CategoryImage::Keyword);
    EXPECT_EQ(model.imageOf(schedule), CategoryImage::Schedule);
    EXPECT_EQ(model.imageOf(industryRoot), CategoryImage::Category);
    EXPECT_EQ(model.imageOf(regionRoot), CategoryImage::Folder);
    EXPECT_EQ(model.imageOf(province), CategoryImage::Category);
    // Ids are unique only within a kind: 1 exists as a region, so looking it up as an industry
    // must find nothing.
    EXPECT_FALSE(model.findNode(1, kSortIndustry).isValid());

    // The fields are id, name, parent id and kind.
    const QModelIndex city = model.addCategory(province, {101, Q("广州市"), 1, kSortRegion});
    EXPECT_EQ(model.imageOf(province), CategoryImage::Folder);
    EXPECT_EQ(model.parent(city), province);
    model.renameNode(city, Q("羊城"));
    EXPECT_EQ(model.data(city).toString(), Q("羊城"));

    model.removeNode(city);
    EXPECT_EQ(model.imageOf(province), CategoryImage::Category);
    // Removing the province leaves the four fixed entries in place, as after building from empty
    // tables.
    model.removeNode(province);
    EXPECT_EQ(Dump(model), Tree({}, {}));
}

// A category's id goes into hy or dq depending on its kind, with the other one 0: 42 gives hy 42
// as an industry and dq 42 as a region. The schedule node passes its own id -2 in dq, and the
// keyword node is the one that opens the keyword page.
TEST(CategoryTreeModelTest, SelectingANodeLoadsByKindAndId) {
    struct Case {
        TEngineSort node;
        bool keywordPage;
        int hy, dq;
    } cases[] = {
        {{-1, Q("按关键字搜索"), 0, kSortKeyword}, true, 0, 0},
        {{-2, Q("计划任务"), 0, kSortSchedule}, false, 0, -2},
        {{0, Q("按行业搜索"), 0, kSortIndustry}, false, 0, 0},
        {{0, Q("按地区搜索"), 0, kSortRegion}, false, 0, 0},
        {{42, Q("机械"), 0, kSortIndustry}, false, 42, 0},
        {{42, Q("广东省"), 0, kSortRegion}, false, 0, 42},
    };
    for (const Case& c : cases) {
        const NodeSelection s = SelectionOf(c.node);
        EXPECT_EQ(s.keywordPage, c.keywordPage) << c.node.name.toStdString();
        EXPECT_EQ(s.hy, c.hy) << c.node.name.toStdString();
        EXPECT_EQ(s.dq, c.dq) << c.node.name.toStdString();
    }
}

// The name is checked before the parent, as the row with both blank shows. A blank parent text is
// reported as empty whatever the id, even with 3; a text that is filled in but comes with a
// negative id is reported as not found. Parent id 0 is valid, since it stands for a root.
TEST(SortCategoryTest, ChecksRunInOrderAndNameTheField) {
    struct Case {
        const char* name;
        const char* parent;
        int parentId;
        const char* message;
        SortField field;
    } cases[] = {
        {"", "按地区分类", 0, "名称不能为空", SortField::Name},
        {"  ", "", -1, "名称不能为空", SortField::Name},
        {"新区", " ", 3, "上级分类不能为空，请重新输入", SortField::Parent},
        {"新区", "", -1, "上级分类不能为空，请重新输入", SortField::Parent},
        {"新区", "随便写的", -1, "找不到该上级分类", SortField::Parent},
        {"新区", "随便写的", -2, "找不到该上级分类", SortField::Parent},
        {" 新区 ", "按行业分类", 0, "", SortField::None},
    };
    for (const Case& c : cases) {
        const SortCheck check = CheckSortInput(Q(c.name), Q(c.parent), c.parentId);
        EXPECT_EQ(check.message, Q(c.message)) << c.name << "|" << c.parent << "|" << c.parentId;
        EXPECT_EQ(check.field, c.field) << c.name << "|" << c.parent << "|" << c.parentId;
    }
}

// A data folder with the shipped databases, started as the programs start.
class CategoryStoreTest : public ::testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body, so the tests may use the store without
    // checking it again.
    void SetUp() override {
        ASSERT_TRUE(folder_.installed());
        ASSERT_NE(folder_.open(), nullptr) << folder_.lastStartup().message.toStdString();
    }

    // Looked up on each call instead of being kept, because some tests open the folder again
    // halfway and must then work with the current store.
    Store& store() { return folder_.app().store(); }
    EngineStore& engines() { return store().engines(); }

    // Statements go straight to the database file, beside the store under test, so that preparing
    // and checking data does not depend on the code being tested.
    void ExecMain(const QString& statement, const QVariantMap& values = {}) {
        Exec(folder_.mainFile(), statement, values);
    }
    void ExecCominfo(const QString& statement, const QVariantMap& values = {}) {
        Exec(folder_.companyFile(), statement, values);
    }
    QStringList MainColumn(const QString& query) { return testing::ColumnOn(folder_.mainFile(), query); }
    QStringList CominfoColumn(const QString& query) {
        return testing::ColumnOn(folder_.companyFile(), query);
    }

    // An engine is filed under an industry through hy or under a region through dq; the tests
    // leave the other one 0. sort matters where the order of the listed engines is compared.
    void AddEngine(int id, const char* name, int hy, int dq, int sort = 0, int bz = 0) {
        ExecMain(QStringLiteral("INSERT INTO engine (id, name, hy, dq, sort, bz) "
                                "VALUES (:id, :name, :hy, :dq, :sort, :bz)"),
                 {{QStringLiteral(":id"), id},
                  {QStringLiteral(":name"), Q(name)},
                  {QStringLiteral(":hy"), hy},
                  {QStringLiteral(":dq"), dq},
                  {QStringLiteral(":sort"), sort},
                  {QStringLiteral(":bz"), bz}});
    }
    void AddCategory(const QString& table, int id, const QString& name, int parentId) {
        // A table name cannot be bound as a parameter, so it is put into the text and has to be
        // one of the fixed names; the values are bound.
        ExecMain(
            QStringLiteral("INSERT INTO %1 (id, name, parentid) VALUES (:id, :name, :parent)").arg(table),
            {{QStringLiteral(":id"), id},
             {QStringLiteral(":name"), name},
             {QStringLiteral(":parent"), parentId}});
    }
    // Engine id 0 makes a company that belongs to no engine.
    void AddCompany(const char* name, int engineId) {
        ExecCominfo(QStringLiteral("INSERT INTO cominfo (name, engineid) VALUES (:name, :engine)"),
                    {{QStringLiteral(":name"), Q(name)}, {QStringLiteral(":engine"), engineId}});
    }
    // The names come in row order, so comparing them also checks the order of the list.
    static QStringList Names(const EngineListModel& list) {
        QStringList names;
        for (int i = 0; i < list.count(); ++i)
            names << QString::fromStdString(list.engine(i).NAME);
        return names;
    }

    testing::TestFolder folder_;

private:
    // ASSERT_TRUE needs a function returning void and leaves only that function: after a failed
    // statement the calling test is marked as failed but runs on.
    static void Exec(const QString& file, const QString& statement, const QVariantMap& values) {
        QString error;
        ASSERT_TRUE(testing::ExecOn(file, statement, values, &error))
            << statement.toStdString() << ": " << error.toStdString();
    }
};

TEST_F(CategoryStoreTest, ShippedTreeAndRegionChoice) {
    CategoryTreeModel model;
    ASSERT_TRUE(model.BuildTree(engines()).ok());
    const QStringList lines = Dump(model);
    // The demo region (sortid 0) stands first under the region root; no row is left at the top
    // level; the industry with the highest id is the node selected after start.
    ASSERT_GE(lines.size(), 6);
    // The first three lines do not depend on the data, as no category hangs under the keyword or
    // schedule entry.
    EXPECT_EQ(lines.mid(0, 3),
              QStringList({Q("按关键字搜索 -1/-1"), Q("计划任务 -2/-2"), Q("按行业搜索 0/0")}));
    const int regionRoot = static_cast<int>(lines.indexOf(Q("按地区搜索 0/1")));
    // Index 3 would mean that no industry was read, since the industry root itself stands at 2.
    ASSERT_GT(regionRoot, 3);
    EXPECT_EQ(lines.value(regionRoot + 1), Q("  示例 9000/1"));
    // Below the fixed entries a line without indentation can only be the region root; another one
    // would be a category whose parent was not found.
    for (const QString& line : lines.mid(3))
        EXPECT_TRUE(line == Q("按地区搜索 0/1") || line.startsWith(QLatin1Char(' '))) << line.toStdString();
    const TEngineSort* initial = model.node(model.initialIndex());
    ASSERT_NE(initial, nullptr);
    EXPECT_EQ(initial->kind, kSortIndustry);
    // Industries are read in descending id order, so the first one under the root, at display
    // index 3, is the top-level row with the highest id.
    EXPECT_EQ(initial->id,
              MainColumn(QStringLiteral("SELECT MAX(id) FROM hyb WHERE parentid=0")).value(0).toInt());

    // The choices come from the table dqlist, not from the tree's dqb, with the prompt put in
    // front as an entry of its own.
    const Result<QStringList> choices = RegionChoices(engines());
    ASSERT_TRUE(choices.ok()) << choices.status().message().toStdString();
    const QStringList names = MainColumn(QStringLiteral("SELECT name FROM dqlist ORDER BY sortid"));
    ASSERT_FALSE(names.isEmpty());
    EXPECT_EQ(*choices, QStringList{Q("==请选择地区==")} + names);
}

// The rows are removed after the store was opened, so the tree has to be read from the database at
// the time of building.
TEST_F(CategoryStoreTest, EmptyTablesGiveTheFourEntries) {
    ExecMain(QStringLiteral("DELETE FROM dqb"));
    ExecMain(QStringLiteral("DELETE FROM hyb"));
    CategoryTreeModel model;
    ASSERT_TRUE(model.BuildTree(engines()).ok());
    EXPECT_EQ(Dump(model), Tree({}, {}));
    EXPECT_EQ(model.node(model.initialIndex())->name, Q("按地区搜索"));
}

TEST_F(CategoryStoreTest, SelectedNodesLoadTheirEngines) {
    EngineListModel list(false);
    // Loads into the one shared list and returns what it holds afterwards. Since the list keeps
    // its content between calls, the order of the calls below matters.
    auto load = [&](int id, int kind, const QString& scheduled = QString()) {
        const Status loaded = LoadNodeEngines(engines(), list, {id, QString(), 0, kind}, scheduled);
        EXPECT_TRUE(loaded.ok()) << loaded.message().toStdString();
        return Names(list);
    };
    // Category engines of the demo region in sort order; its keyword engine is not listed.
    const QStringList demo = load(9000, kSortRegion);
    EXPECT_EQ(demo.size(), 7);
    EXPECT_TRUE(demo.first().startsWith(Q("示例-机械设备")));
    // The keyword root reloads nothing.
    EXPECT_EQ(load(-1, kSortKeyword), demo);
    // A root lists no engines, and the empty result also shows that the earlier rows were cleared.
    EXPECT_TRUE(load(0, kSortRegion).isEmpty());
    // The same number under the other kind is looked up among the industries, where no engine
    // carries it.
    EXPECT_TRUE(load(9000, kSortIndustry).isEmpty());
    EXPECT_TRUE(load(-2, kSortSchedule).isEmpty());  // no scheduled engines
    // The schedule node lists the engines of the scheduled search that exist.
    const QStringList scheduled = load(-2, kSortSchedule, QStringLiteral("9003,404,9001"));
    EXPECT_EQ(scheduled.size(), 2);
    EXPECT_TRUE(scheduled.contains(demo.first())) << scheduled.join(QLatin1Char('|')).toStdString();
}

// Id 0 gives the caption of the table's root, a positive id the name stored in that table. An id
// that is not found there gives an empty text and no error.
TEST_F(CategoryStoreTest, ParentCaptionByTableAndId) {
    AddCategory(QStringLiteral("hyb"), 77, Q("仪器仪表"), 0);
    auto caption = [&](SortTable table, int id) {
        const Result<QString> text = ParentCaption(engines(), table, id);
        EXPECT_TRUE(text.ok()) << text.status().message().toStdString();
        // The placeholder keeps a failed query from looking like the empty caption that some of
        // the checks expect.
        return text.valueOr(QStringLiteral("<failed>"));
    };
    EXPECT_EQ(caption(SortTable::Region, 0), Q("按地区分类"));
    EXPECT_EQ(caption(SortTable::Industry, 0), Q("按行业分类"));
    EXPECT_EQ(caption(SortTable::Region, 9000), Q("示例"));
    EXPECT_EQ(caption(SortTable::Industry, 77), Q("仪器仪表"));
    EXPECT_EQ(caption(SortTable::Industry, 9000), QString());  // a region id, not an industry
    // The keyword and schedule entries have these ids in the tree but are no possible parents, so
    // they have no caption.
    EXPECT_EQ(caption(SortTable::Region, -1), QString());
    EXPECT_EQ(caption(SortTable::Region, -2), QString());
}

TEST_F(CategoryStoreTest, NewAndEditedCategoriesAreStoredAndStayInPlaceAfterRestart) {
    // Both maxima are read before the inserts, as the new ids are compared with them plus one.
    const int topRegion = MainColumn(QStringLiteral("SELECT MAX(id) FROM dqb")).value(0).toInt();
    const int topIndustry = MainColumn(QStringLiteral("SELECT MAX(id) FROM hyb")).value(0).toInt();
    // The quotes and the semicolon would end or change a statement built by joining texts; the
    // name has to come back unchanged.
    const QString quoted = Q("O'Brien \"工贸\"; DROP TABLE dqb");
    // The database gives a new row the largest id of its table plus one.
    const Result<int> city = engines().insertCategory(SortTable::Region, quoted, 9000);
    ASSERT_TRUE(city.ok()) << city.status().message().toStdString();
    EXPECT_EQ(*city, topRegion + 1);
    const Result<int> sub = engines().insertCategory(SortTable::Industry, Q("数控机床"), 900);
    ASSERT_TRUE(sub.ok()) << sub.status().message().toStdString();
    EXPECT_EQ(*sub, topIndustry + 1);
    // Two layers: the outer result tells whether the query worked, the optional inside whether
    // there is such a row.
    const Result<std::optional<QString>> cityName = engines().categoryName(SortTable::Region, *city);
    ASSERT_TRUE(cityName.ok());
    EXPECT_EQ(*cityName, std::optional<QString>(quoted));

    const Status updated = engines().updateCategory(SortTable::Industry, *sub, Q("加工中心"), 900);
    ASSERT_TRUE(updated.ok()) << updated.message().toStdString();
    // Name and parent are read together from the file, to show that the new name was written and
    // the parent kept.
    EXPECT_EQ(MainColumn(QStringLiteral("SELECT name || '|' || parentid FROM hyb WHERE id=%1").arg(*sub)),
              QStringList{Q("加工中心|900")});

    // Read again at the next start: both sit under their parents, the region after its siblings.
    ASSERT_NE(folder_.open(), nullptr) << folder_.lastStartup().message.toStdString();
    CategoryTreeModel model;
    ASSERT_TRUE(model.BuildTree(engines()).ok());
    const QModelIndex cityIndex = model.findNode(*city, kSortRegion);
    const QModelIndex subIndex = model.findNode(*sub, kSortIndustry);
    ASSERT_TRUE(cityIndex.isValid());
    ASSERT_TRUE(subIndex.isValid());
    EXPECT_EQ(model.parent(cityIndex), model.findNode(9000, kSortRegion));
    EXPECT_EQ(model.parent(subIndex), model.findNode(900, kSortIndustry));
    EXPECT_EQ(model.node(subIndex)->name, Q("加工中心"));
    const QModelIndex demo = model.findNode(9000, kSortRegion);
    // The last child of the demo region has to be the new one: a fresh row sorts behind the
    // siblings it joins.
    EXPECT_EQ(model.index(model.rowCount(demo) - 1, 0, demo), cityIndex);

    // First rows of empty tables get id 1.
    ExecMain(QStringLiteral("DELETE FROM hyb"));
    // With the table empty there is no largest id to add one to, so the count has to begin at 1.
    const Result<int> first = engines().insertCategory(SortTable::Industry, Q("首个"), 0);
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(*first, 1);
}

struct DeleteCase {
    const char* label;
    int kind;
};

// The fixture already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class DeleteCategoryTest : public CategoryStoreTest, public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(DeleteCategoryTest, RemovesOwnEnginesAndTheirCompaniesOnly) {
    const int kind = GetParam().kind;
    const bool industry = kind == kSortIndustry;
    const QString table = industry ? QStringLiteral("hyb") : QStringLiteral("dqb");
    // Category 50 of the tree under test, its sub-category 51 and a neighbour 52; the other tree
    // has a category with the same id 50.
    for (auto [id, parent] : {std::pair{50, 0}, {51, 50}, {52, 0}})
        AddCategory(table, id, QStringLiteral("c%1").arg(id), parent);
    // Files an engine in the column of the tree under test and leaves the other column 0, so the
    // same body serves both kinds.
    auto file = [&](int id, const char* name, int category) {
        AddEngine(id, name, industry ? category : 0, industry ? 0 : category);
    };
    file(501, "own A", 50);
    file(502, "own B", 50);
    file(511, "child", 51);
    file(521, "neighbour", 52);
    // This engine has 50 in the column of the other tree. A deletion that matched the number
    // without regard to the kind would take it along.
    AddEngine(531, "other tree", industry ? 0 : 50, industry ? 50 : 0);
    // Engine 501 has two companies, so a deletion that stopped after the first would show; the
    // last company belongs to no engine.
    for (auto [name, engine] : {std::pair{"a1", 501},
                                {"a2", 501},
                                {"b1", 502},
                                {"c1", 511},
                                {"n1", 521},
                                {"o1", 531},
                                {"loose", 0}})
        AddCompany(name, engine);

    const CategoryDeletion done = DeleteCategory(store(), {50, Q("c50"), 0, kind});
    EXPECT_TRUE(done.deleted) << done.status.message().toStdString();
    // The ids of the deleted engines are handed back, which lets a caller drop them elsewhere. The
    // engine of sub-category 51 is not among them.
    EXPECT_EQ(done.engineIds, (std::vector<int>{501, 502}));
    EXPECT_EQ(MainColumn(QStringLiteral("SELECT id FROM %1 WHERE id IN (50, 51, 52) ORDER BY id").arg(table)),
              QStringList({Q("51"), Q("52")}));
    // Only 501 and 502 are gone: the engines of the child, of the neighbour and of the other tree
    // stay.
    EXPECT_EQ(MainColumn(QStringLiteral("SELECT id FROM engine WHERE id BETWEEN 500 AND 599 ORDER BY id")),
              QStringList({Q("511"), Q("521"), Q("531")}));
    // Matches the engines left over: a1, a2 and b1 went with 501 and 502, while the company
    // without an engine stays.
    EXPECT_EQ(CominfoColumn(QStringLiteral("SELECT name FROM cominfo ORDER BY id")),
              QStringList({Q("c1"), Q("n1"), Q("o1"), Q("loose")}));

    // A category without engines: only its row goes.
    const QStringList companies = CominfoColumn(QStringLiteral("SELECT id FROM cominfo ORDER BY id"));
    AddCategory(table, 60, QStringLiteral("empty"), 0);
    const CategoryDeletion empty = DeleteCategory(store(), {60, Q("empty"), 0, kind});
    EXPECT_TRUE(empty.deleted) << empty.status.message().toStdString();
    EXPECT_TRUE(empty.engineIds.empty());
    EXPECT_TRUE(MainColumn(QStringLiteral("SELECT id FROM %1 WHERE id=60").arg(table)).isEmpty());
    EXPECT_EQ(CominfoColumn(QStringLiteral("SELECT id FROM cominfo ORDER BY id")), companies);

    // After a restart the orphaned sub-category stands at the top level.
    ASSERT_NE(folder_.open(), nullptr);
    CategoryTreeModel model;
    ASSERT_TRUE(model.BuildTree(engines()).ok());
    // The parent id 50 of this row now points to nothing. An invalid parent index means that the
    // node stands at the top level.
    const QModelIndex orphan = model.findNode(51, kind);
    ASSERT_TRUE(orphan.isValid());
    EXPECT_FALSE(model.parent(orphan).isValid());
}

// Ids of 0 and below are the fixed entries of the tree. Asking to delete one is answered with
// deleted false and a status that is still ok, so callers have to look at both; the engine count
// shows that nothing was removed.
TEST_P(DeleteCategoryTest, RootsAreNotDeleted) {
    const QStringList engineCount = MainColumn(QStringLiteral("SELECT COUNT(*) FROM engine"));
    for (int id : {0, -1, -2}) {
        const CategoryDeletion done = DeleteCategory(store(), {id, QString(), 0, GetParam().kind});
        EXPECT_FALSE(done.deleted) << id;
        EXPECT_TRUE(done.status.ok()) << id;  // refused, not failed
    }
    EXPECT_EQ(MainColumn(QStringLiteral("SELECT COUNT(*) FROM engine")), engineCount);
}

INSTANTIATE_TEST_SUITE_P(Kinds, DeleteCategoryTest,
                         ::testing::Values(DeleteCase{"region", kSortRegion},
                                           DeleteCase{"industry", kSortIndustry}),
                         [](const ::testing::TestParamInfo<DeleteCase>& info) {
                             return std::string(info.param.label);
                         });

TEST_F(CategoryStoreTest, RefusedDeletionKeepsTheRowAndItsEnginesAndSaysWhy) {
    AddCategory(QStringLiteral("dqb"), 50, QStringLiteral("c50"), 0);
    AddEngine(501, "own", 0, 50);
    AddCompany("a1", 501);
    // This company belongs to an engine outside the category and shows that the first step takes
    // only the companies of the category's own engines.
    AddCompany("other", 9001);
    // The database refuses to delete the row after the engines were deleted in the same transaction.
    ExecMain(
        QStringLiteral("CREATE TRIGGER keep_c50 BEFORE DELETE ON dqb WHEN old.id=50 "
                       "BEGIN SELECT RAISE(ABORT, 'category row kept'); END"));

    const CategoryDeletion done = DeleteCategory(store(), {50, Q("c50"), 0, kSortRegion});
    EXPECT_FALSE(done.deleted);
    ASSERT_FALSE(done.status.ok());
    // The status names the file in which the failure happened: the trigger sits in the main
    // database, not in the one with the companies.
    EXPECT_EQ(done.status.file(), store().mainFile());
    EXPECT_TRUE(done.status.reason().contains(QStringLiteral("category row kept")))
        << done.status.message().toStdString();
    // No ids are reported after a failure, since the engine rows are still there.
    EXPECT_TRUE(done.engineIds.empty());
    // The engines and the row go together or not at all; the companies of those engines went first
    // (a second deletion completes the work), nobody else's did.
    EXPECT_EQ(MainColumn(QStringLiteral("SELECT id FROM engine WHERE dq=50")), QStringList{Q("501")});
    EXPECT_EQ(MainColumn(QStringLiteral("SELECT name FROM dqb WHERE id=50")), QStringList{Q("c50")});
    EXPECT_EQ(CominfoColumn(QStringLiteral("SELECT name FROM cominfo WHERE engineid IN (501, 9001)")),
              QStringList{Q("other")});

    // With the obstacle gone the same call has to succeed, even though the companies of engine 501
    // no longer exist.
    ExecMain(QStringLiteral("DROP TRIGGER keep_c50"));
    const CategoryDeletion again = DeleteCategory(store(), {50, Q("c50"), 0, kSortRegion});
    EXPECT_TRUE(again.deleted) << again.status.message().toStdString();
    // The id is reported this time, because the engine row survived the first attempt and is
    // deleted now.
    EXPECT_EQ(again.engineIds, std::vector<int>{501});
    EXPECT_TRUE(MainColumn(QStringLiteral("SELECT id FROM engine WHERE dq=50")).isEmpty());
}

TEST_F(CategoryStoreTest, MovingAnEngineFilesItUnderTheTargetOnly) {
    AddEngine(701, "mover", 0, 9000);
    // Written as plain SQL because AddEngine takes an int for hy and cannot store NULL.
    ExecMain(QStringLiteral("INSERT INTO engine (id, name, hy, dq) VALUES (702, 'blank hy', NULL, 9000)"));
    // In SQL a text joined with NULL is NULL, so this form suits engine 701 only; engine 702 is
    // checked by its hy column further down.
    auto category = [&](int id) {
        return MainColumn(QStringLiteral("SELECT hy || '/' || dq FROM engine WHERE id=%1").arg(id)).value(0);
    };
    // The rows build on each other: the second finds engine 701 where the first put it and so
    // reports no move. Filing under one kind clears the column of the other, as 900/0 turning into
    // 0/1 shows. A refused move is a false value in an ok result, not an error.
    struct Case {
        int engine;
        TEngineSort target;
        bool moved;
        const char* stored;  // hy/dq afterwards
    } cases[] = {
        {701, {900, Q("机械"), 0, kSortIndustry}, true, "900/0"},
        {701, {900, Q("机械"), 0, kSortIndustry}, false, "900/0"},  // already there
        {701, {1, Q("北京市"), 0, kSortRegion}, true, "0/1"},
        {701, {0, Q("按行业搜索"), 0, kSortIndustry}, false, "0/1"},  // roots are no target
        {701, {-2, Q("计划任务"), 0, kSortSchedule}, false, "0/1"},
        {702, {9000, Q("示例"), 0, kSortRegion}, false, ""},  // an empty hy counts as 0: unchanged
        {799, {1, Q("北京市"), 0, kSortRegion}, false, ""},   // no such engine
    };
    for (const Case& c : cases) {
        const Result<bool> moved = MoveEngineToCategory(engines(), c.engine, c.target);
        ASSERT_TRUE(moved.ok()) << moved.status().message().toStdString();
        EXPECT_EQ(*moved, c.moved) << c.engine << " -> " << c.target.id;
        // The expected text of the other engines is left empty and not compared.
        if (c.engine == 701) {
            EXPECT_EQ(category(701), Q(c.stored)) << c.target.id;
        }
    }
    // The move was skipped, so the NULL is still there and was not replaced by 0.
    EXPECT_EQ(MainColumn(QStringLiteral("SELECT hy FROM engine WHERE id=702")), QStringList{Q("NULL")});
    // Moving an unknown engine must not create a row for it.
    EXPECT_TRUE(MainColumn(QStringLiteral("SELECT id FROM engine WHERE id=799")).isEmpty());

    // The two functions work in sequence: a root as target gives an empty caption, and the check
    // refuses an empty caption with a message.
    EXPECT_EQ(MoveTargetCaption({9000, Q("示例"), 0, kSortRegion}), Q("示例"));
    for (int root : {0, -1, -2})
        EXPECT_EQ(MoveTargetCaption({root, Q("根"), 0, kSortRegion}), QString());
    EXPECT_EQ(CheckMoveTarget(QString()), Q("选定类别不能为空，请重新选择"));
    EXPECT_EQ(CheckMoveTarget(Q("示例")), QString());
}

class EngineRowsTest : public CategoryStoreTest {
protected:
    void SetUp() override {
        CategoryStoreTest::SetUp();
        // A failed ASSERT in the base SetUp returns from that function only. Without this check
        // the lines below would go on with a store that was never opened.
        if (HasFatalFailure())
            return;
        // A category of its own keeps the shipped engines out of the list, and the sort values 1
        // to 4 fix the starting order.
        AddCategory(QStringLiteral("dqb"), 3000, QStringLiteral("rows"), 0);
        AddEngine(3001, "e1", 0, 3000, 1);
        AddEngine(3002, "e2", 0, 3000, 2);
        AddEngine(3003, "e3", 0, 3000, 3);
        AddEngine(3004, "e4", 0, 3000, 4);
        const Status loaded = list_.LoadEngineList(engines(), CategoryListSpec(0, 3000, QString()));
        ASSERT_TRUE(loaded.ok()) << loaded.message().toStdString();
        ASSERT_EQ(Names(list_), QStringList({Q("e1"), Q("e2"), Q("e3"), Q("e4")}));
        // Row state that must travel with its engine.
        list_.setChecked(1, false);
        // These two fields are written straight into the row, so the texts shown for it are
        // refreshed afterwards; the pages text is set separately.
        list_.engine(1).zt = kStatusPaused;
        list_.engine(1).resultcount = 17;
        list_.refreshTexts(1);
        list_.setPagesText(1, Q("2/5"));
    }
    // Puts what the list shows for a row into one line: number, name, check mark, status, results
    // and pages, such as "3 e2 off 搜索暂停 17 2/5". Comparing such lines shows at once whether a part
    // of the state stayed behind when a row moved.
    QString Row(int row) const {
        return QStringLiteral("%1 %2 %3 %4 %5 %6")
            .arg(list_.data(list_.index(row, EngineListModel::kColNumber)).toString().trimmed(),
                 QString::fromStdString(list_.engine(row).NAME), list_.isChecked(row) ? Q("on") : Q("off"),
                 list_.statusText(row), list_.data(list_.index(row, EngineListModel::kColResults)).toString(),
                 list_.pagesText(row));
    }
    QStringList Rows() const {
        QStringList rows;
        for (int i = 0; i < list_.count(); ++i)
            rows << Row(i);
        return rows;
    }

    EngineListModel list_{false};
};

TEST_F(EngineRowsTest, UpAndDownTradePlacesWithTheNeighbourOnly) {
    const QStringList before = Rows();
    // There is no neighbour in that direction, so the call returns false and leaves the rows alone
    // instead of wrapping round to the other end.
    EXPECT_FALSE(MoveEngineRow(list_, 0, -1));  // "上移" on the first item
    EXPECT_FALSE(MoveEngineRow(list_, 3, +1));  // "下移" on the last item
    EXPECT_EQ(Rows(), before);

    ASSERT_TRUE(MoveEngineRow(list_, 1, +1));
    // The number belongs to the place and the rest to the engine: e2 now has number 3 but keeps
    // its check mark, status, 17 results and pages.
    EXPECT_EQ(Rows(), QStringList({Q("1 e1 on 待搜索 0 0/1"), Q("2 e3 on 待搜索 0 0/1"),
                                   Q("3 e2 off 搜索暂停 17 2/5"), Q("4 e4 on 待搜索 0 0/1")}));
    // Two steps up take e2 from row 2 back to row 1 and then to row 0, which pushes e1 down to row
    // 1.
    ASSERT_TRUE(MoveEngineRow(list_, 2, -1));
    ASSERT_TRUE(MoveEngineRow(list_, 1, -1));
    EXPECT_EQ(Names(list_), QStringList({Q("e2"), Q("e1"), Q("e3"), Q("e4")}));
    // The stored order is not touched.
    EXPECT_EQ(MainColumn(QStringLiteral("SELECT name FROM engine WHERE dq=3000 ORDER BY sort")),
              QStringList({Q("e1"), Q("e2"), Q("e3"), Q("e4")}));

    // Row -1 means that nothing is selected; then, as with a list of one row, neither direction is
    // possible.
    struct Case {
        int row, count;
        bool up, down;
    } states[] = {{0, 4, false, true},
                  {3, 4, true, false},
                  {1, 4, true, true},
                  {0, 1, false, false},
                  {-1, 4, false, false}};
    for (const Case& c : states) {
        const UpDownState s = UpDownEnabled(c.row, c.count);
        EXPECT_EQ(s.up, c.up) << c.row << "/" << c.count;
        EXPECT_EQ(s.down, c.down) << c.row << "/" << c.count;
    }
}

TEST_F(EngineRowsTest, DeletingAnEngineKeepsItsCompaniesAndTheOtherRows) {
    AddCompany("kept", 3002);
    // Deleting works on the database and leaves the list alone; the row is taken out by the
    // separate call that follows. A caller needs both to keep the two in step.
    const Status deleted = DeleteEngine(engines(), 3002);
    ASSERT_TRUE(deleted.ok()) << deleted.message().toStdString();
    RemoveEngineRow(list_, 1);
    EXPECT_TRUE(MainColumn(QStringLiteral("SELECT id FROM engine WHERE id=3002")).isEmpty());
    EXPECT_EQ(CominfoColumn(QStringLiteral("SELECT name FROM cominfo WHERE engineid=3002")),
              QStringList{Q("kept")});
    // The numbers close up after the removal: e3 moves from 3 to 2 and e4 from 4 to 3.
    EXPECT_EQ(Rows(),
              QStringList({Q("1 e1 on 待搜索 0 0/1"), Q("2 e3 on 待搜索 0 0/1"), Q("3 e4 on 待搜索 0 0/1")}));

    // A row after a moved one keeps its state.
    list_.setChecked(2, false);
    // e4 was unchecked in row 2 and arrives in row 1 still unchecked, so the check mark follows
    // the engine and not the row.
    RemoveEngineRow(list_, 0);
    EXPECT_EQ(Rows(), QStringList({Q("1 e3 on 待搜索 0 0/1"), Q("2 e4 off 待搜索 0 0/1")}));
    // A row number past the end is ignored, and the count stays at 2.
    RemoveEngineRow(list_, 5);  // no such row
    EXPECT_EQ(list_.count(), 2);
}

}  // namespace
}  // namespace torvane
