// Favourites: where the tree places folders, the folder rules, and the favourites store (folder ids
// from the database, renaming, moving without loops, deleting a folder with its records, filing
// records into a folder and out of it).
#include <gtest/gtest.h>

#include <QStringList>

#include <string>
#include <vector>

#include "records/favourites.h"
#include "records/recordview.h"
#include "support/test_context.h"

namespace torvane {
namespace {

// Literals here hold Chinese names, so the bytes are decoded as UTF-8 explicitly; the tests rely
// on the source being saved in that encoding.
QString Q(const char* s) {
    return QString::fromUtf8(s);
}

std::string U(const QString& s) {
    return s.toStdString();
}

// The result has one entry per row: the position of the parent within the rows, not its id, or -1
// for a folder shown at the top.
TEST(FolderParents, PlaceFoldersUnderTheirParentsWhereverTheyWereRead) {
    struct Case {
        const char* name;
        std::vector<FavouriteFolder> rows;
        std::vector<int> parents;
    };
    // In the second case row 0 names parent id 3, which is row 1, hence {1, -1}. In the last, ids
    // 1 and 2 name each other, so both go to the top, while id 3 still hangs under row 0.
    const Case cases[] = {
        {"nested in id order",
         {{1, Q("a"), 0, 2}, {2, Q("b"), 1, 2}, {3, Q("c"), 2, 2}, {4, Q("d"), 0, 2}},
         {-1, 0, 1, -1}},
        {"parent read later (a moved folder)", {{1, Q("a"), 3, 2}, {3, Q("c"), 0, 2}}, {1, -1}},
        {"missing parent", {{1, Q("a"), 0, 2}, {2, Q("b"), 9, 2}}, {-1, -1}},
        {"own parent", {{5, Q("a"), 5, 2}}, {-1}},
        {"loop of two, and a folder under it",
         {{1, Q("a"), 2, 2}, {2, Q("b"), 1, 2}, {3, Q("c"), 1, 2}},
         {-1, -1, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FolderParents(c.rows), c.parents) << c.name;
}

TEST(FolderRules, IconsAndDeletion) {
    EXPECT_EQ(FolderIcon(kFolderIconOwn, false), kFolderIconOwn);
    // A folder holding others shows the parent icon in place of the plain one.
    EXPECT_EQ(FolderIcon(kFolderIconOwn, true), kFolderIconParent);
    EXPECT_EQ(FolderIcon(5, false), 5);
    EXPECT_EQ(CheckFolderDeletion(3, kFolderIconOwn), FolderDeletion::Allowed);
    EXPECT_EQ(CheckFolderDeletion(3, kFolderIconParent), FolderDeletion::SystemFolder);
    // Id 0 is refused even with an icon that would allow deletion.
    EXPECT_EQ(CheckFolderDeletion(0, kFolderIconOwn), FolderDeletion::TopLevel);
}

class FavouriteStoreTest : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so the tests can use the store
    // without checking it again.
    void SetUp() override {
        ASSERT_TRUE(folder_.installed());
        ASSERT_NE(folder_.open(), nullptr) << U(folder_.lastStartup().message);
    }
    FavouriteStore& favourites() { return folder_.app().store().favourites(); }
    // Reads the database file by SQL instead of asking the store, so a check sees what was really
    // written. It serves the fav table as well as cominfo.
    QStringList Cominfo(const QString& sql) { return testing::ColumnOn(folder_.companyFile(), sql); }
    // n records of engine 9001 named r1 … rn (ids 1 … n).
    void AddRecords(int n) {
        // No id is set here. The tests count on a fresh database numbering the records from 1 in
        // this order, so call it once, before saving others.
        std::vector<Company> records;
        for (int i = 1; i <= n; ++i) {
            Company c;
            c[CompanyField::Name] = "r" + std::to_string(i);
            c.engineId = 9001;
            records.push_back(c);
        }
        ASSERT_TRUE(folder_.app().store().companies().save(records, {}).ok());
    }
    // Uses EXPECT because ASSERT cannot be used in a function that returns a value; a failed
    // insert gives -1.
    int Insert(const char* name, int parent) {
        const Result<int> id = favourites().insertFolder(Q(name), parent, kFolderIconOwn);
        EXPECT_TRUE(id.ok()) << U(id.status().message());
        return id.valueOr(-1);
    }
    // GoogleTest builds a new fixture for each test, so folder and record ids start again at 1.
    testing::TestFolder folder_;
};

TEST_F(FavouriteStoreTest, FoldersTakeTheirIdsFromTheDatabaseAndAreRenamedAndMoved) {
    EXPECT_EQ(Insert("客户", 0), 1);
    EXPECT_EQ(Insert("重点客户", 1), 2);
    EXPECT_EQ(Insert("供应商", 0), 3);
    ASSERT_TRUE(favourites().renameFolder(2, Q("老客户")).ok());
    ASSERT_TRUE(favourites().moveFolder(2, 3).ok());
    const Result<std::vector<FavouriteFolder>> rows = favourites().folders();
    ASSERT_TRUE(rows.ok());
    // Renaming and moving keep the id and the icon. Rows come in id order, so folder 2 precedes
    // its new parent 3.
    EXPECT_EQ(*rows, (std::vector<FavouriteFolder>{
                         {1, Q("客户"), 0, 2}, {2, Q("老客户"), 3, 2}, {3, Q("供应商"), 0, 2}}));
    // A folder never goes inside itself or below itself, nor under a folder that does not exist.
    ASSERT_TRUE(favourites().moveFolder(3, 1).ok());
    // The chain is now 2 under 3 under 1, so putting 1 under 2 would close a loop.
    EXPECT_FALSE(favourites().moveFolder(1, 2).ok());
    EXPECT_FALSE(favourites().moveFolder(1, 1).ok());
    EXPECT_FALSE(favourites().moveFolder(1, 42).ok());
    // The refused moves left folder 1 at the top.
    EXPECT_EQ(Cominfo(QStringLiteral("SELECT parentid FROM fav ORDER BY id")),
              (QStringList{Q("0"), Q("3"), Q("1")}));
    // 0 is no folder's id but means the top level, so this move is allowed.
    ASSERT_TRUE(favourites().moveFolder(2, 0).ok());
    EXPECT_EQ(Cominfo(QStringLiteral("SELECT parentid FROM fav WHERE id=2")), QStringList{Q("0")});
}

TEST_F(FavouriteStoreTest, FilingMovingAndRemovingRecords) {
    AddRecords(5);
    const int a = Insert("A", 0);
    const int b = Insert("B", 0);
    ASSERT_TRUE(favourites().fileRecords({1, 3, 4}, a).ok());
    // A record has a single favid, so filing 4 into b takes it out of a.
    ASSERT_TRUE(favourites().fileRecords({4}, b).ok());
    EXPECT_EQ(Cominfo(QStringLiteral("SELECT favid FROM cominfo ORDER BY id")),
              (QStringList{Q("1"), Q("0"), Q("1"), Q("2"), Q("0")}));
    // Record 2 is in no folder; unfiling it is not an error.
    ASSERT_TRUE(favourites().unfileRecords({1, 2}).ok());
    EXPECT_EQ(Cominfo(QStringLiteral("SELECT favid FROM cominfo ORDER BY id")),
              (QStringList{Q("0"), Q("0"), Q("1"), Q("2"), Q("0")}));
    // A folder that does not exist (or the top level) takes no record.
    EXPECT_FALSE(favourites().fileRecords({5}, 42).ok());
    EXPECT_FALSE(favourites().fileRecords({5}, 0).ok());
    EXPECT_EQ(Cominfo(QStringLiteral("SELECT favid FROM cominfo WHERE id=5")), QStringList{Q("0")});

    // A folder's view shows what was filed into it.
    RecordView view(folder_.app().store().companies(), folder_.app().settings());
    view.showFolder(a);
    // The rows are read only after the page has arrived.
    view.waitForPage();
    // Of 1, 3 and 4 only 3 is left: 1 was unfiled and 4 went to b.
    ASSERT_EQ(view.model()->count(), 1);
    EXPECT_EQ(view.model()->row(0).id(), 3);
}

TEST_F(FavouriteStoreTest, DeletingAFolderDeletesItsRecordsOnly) {
    AddRecords(4);
    const int a = Insert("A", 0);
    const int b = Insert("B", 0);
    const int child = Insert("B1", b);
    ASSERT_TRUE(favourites().fileRecords({1, 2}, a).ok());
    ASSERT_TRUE(favourites().fileRecords({3}, b).ok());
    // Neither the top level (every record in no folder) nor a folder holding folders.
    EXPECT_FALSE(favourites().deleteFolder(0).ok());
    EXPECT_FALSE(favourites().deleteFolder(b).ok());
    // A refused deletion removes no records, not even r3, which is filed in b.
    EXPECT_EQ(Cominfo(QStringLiteral("SELECT COUNT(*) FROM cominfo")), QStringList{Q("4")});
    ASSERT_TRUE(favourites().deleteFolder(a).ok());
    // r1 and r2 are gone altogether, not just unfiled; r3 in b and r4 in no folder stay.
    EXPECT_EQ(Cominfo(QStringLiteral("SELECT name FROM cominfo ORDER BY id")),
              (QStringList{Q("r3"), Q("r4")}));
    EXPECT_EQ(Cominfo(QStringLiteral("SELECT id FROM fav ORDER BY id")),
              (QStringList{QString::number(b), QString::number(child)}));
}

TEST(RecordPageRows, DropRowsKeepsTheOthersInOrder) {
    RecordPageModel model;
    std::vector<RecordRow> rows;
    for (qint64 id = 1; id <= 6; ++id) {
        RecordRow r;
        r.company.id = id;
        rows.push_back(r);
    }
    model.setRows(rows);
    // Neighbours 2 and 3 and the last row 6 would expose positions shifting during removal; 42
    // matches no row and is ignored.
    model.removeRecords({2, 3, 6, 42});
    std::vector<qint64> left;
    for (int i = 0; i < model.count(); ++i)
        left.push_back(model.row(i).id());
    EXPECT_EQ(left, (std::vector<qint64>{1, 4, 5}));
}

}  // namespace
}  // namespace torvane
