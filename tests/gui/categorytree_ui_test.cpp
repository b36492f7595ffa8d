// Windows of the category tree: trvSort with its selection guard, the category dialog TfrmSort
// with its checks and messages, and moving and deleting engines through TfrmMoveEngine and the
// questions of the deletions. Runs on a data folder with the shipped databases.
#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QTreeView>
#include <QtTest>

#include <functional>
#include <memory>

#include "authoring/categorytree.h"
#include "authoring/ui/categorydialog.h"
#include "authoring/ui/categorytreecontroller.h"
#include "authoring/ui/moveenginedialog.h"
#include "crawl/enginelist.h"
#include "support/test_context.h"
#include "widgets/messagebox.h"

namespace torvane {
namespace {

// Q("") gives an empty string that is not null, unlike QString(). The table of
// sortDialogChecks_data() depends on that difference.
QString Q(const char* s) {
    return QString::fromUtf8(s);
}

// Changes a database file directly, without going through the store under test. A failure shows
// the statement with its error, but returns from this helper only; the calling test goes on.
void Exec(const QString& file, const QString& statement) {
    QString error;
    QVERIFY2(testing::ExecOn(file, statement, {}, &error),
             qPrintable(statement + QStringLiteral(": ") + error));
}

// A right click on a node of the tree, with the context-menu request the system sends after it.
void RightClick(QTreeView* view, const QModelIndex& index) {
    // The node is scrolled into view first, because its rectangle must lie inside the viewport for
    // the click to hit it.
    view->scrollTo(index);
    const QPoint at = view->visualRect(index).center();
    QTest::mouseClick(view->viewport(), Qt::RightButton, {}, at);
    // QTest sends the mouse events alone, so the request for the context menu is built by hand,
    // with the position in both viewport and screen coordinates. sendEvent() delivers it before
    // returning, and callers can check the popup right away.
    QContextMenuEvent menu(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(view->viewport(), &menu);
}

// Runs action on the modal dialog of type T once it is open (the code under test is blocked in
// its exec()); closes the dialog afterwards if action left it open.
template <typename T>
void WhenModal(std::function<void(T*)> action) {
    // The timer polls every 10 ms from within the dialog's own event loop. It has no parent and
    // frees itself once the dialog is found, so the call must be made before the code that opens
    // the dialog.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        // The cast gives null while no dialog is open or a different one is, and polling goes on.
        if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
            // Stopped before action runs, since action may process events and would otherwise be
            // started a second time. deleteLater() is needed because this lambda belongs to the
            // timer's connection and is still running.
            timer->stop();
            timer->deleteLater();
            action(dialog);
            // A failed check inside action must not leave the caller blocked.
            if (dialog->isVisible())
                dialog->reject();
        }
    });
    timer->start();
}

}  // namespace

// Each test works on a freshly installed data folder. Message boxes are replaced by a hook that
// records them and gives the answer set in answer_, and results are checked in the database files
// as well as in the widgets.
class CategoryTreeUiTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void sortDialogChecks_data();
    void sortDialogChecks();
    void editDialogStoresNameUnderTheSameParent();
    void sortDialogReportsARefusedStore();

    void buildSelectsDisplayIndexThreeAndLoadsNodes();
    void selectionIsRefusedWhileSearching();
    void newAndEditCategoryFromTheTree();
    void deleteCategoryAsksAndRemovesEnginesAndCompanies();
    void deleteFromThePopupNamesTheCategoryUnderTheMouse();

    void moveEngineThroughTheDialog();
    void moveEngineToItsOwnCategoryChangesNothing();
    void deleteEngineAsks();
    void upAndDownOnTheList();

private:
    // Valid between init() and cleanup(), while folder_ holds an object.
    AppContext& app() { return folder_->app(); }
    EngineStore& engines() { return app().store().engines(); }
    // Reads the file itself rather than asking the store, so a test sees what was really written.
    // The values come back as text, one for each row.
    QStringList MainColumn(const QString& query) const {
        return testing::ColumnOn(folder_->mainFile(), query);
    }
    QStringList CominfoColumn(const QString& query) const {
        return testing::ColumnOn(folder_->companyFile(), query);
    }

    struct Message {
        MessageKind kind;
        QString text;
    };
    QList<Message> messages_;
    // Returned to whoever asks; a test sets it to false to decline a deletion and back to true to
    // confirm it.
    bool answer_ = true;
    std::unique_ptr<testing::TestFolder> folder_;
};

void CategoryTreeUiTest::init() {
    folder_ = std::make_unique<testing::TestFolder>();
    QVERIFY(folder_->installed());
    QVERIFY2(folder_->open(), qPrintable(folder_->lastStartup().message));
    messages_.clear();
    answer_ = true;
    // answer_ is read when a box is shown, not when the hook is set, so a test can change it
    // between two calls.
    SetMessageBoxHook([this](MessageKind kind, const QString& text) {
        messages_.append({kind, text});
        return answer_;
    });
}

void CategoryTreeUiTest::cleanup() {
    SetMessageBoxHook({});
    folder_.reset();
}

// A row with an empty message is one that must be stored; the others must be refused with that
// message and the focus on the named field.
void CategoryTreeUiTest::sortDialogChecks_data() {
    QTest::addColumn<int>("table");  // 0 dqb, 1 hyb
    QTest::addColumn<int>("parentId");
    QTest::addColumn<QString>("shownParent");
    // Null leaves the dialog's own text in place, while an empty string clears the field.
    QTest::addColumn<QString>("typedParent");  // replaces the parent text unless null
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("focus");  // object name of the focused field after a refusal

    // The parent is valid here, so the refusal comes from the name, which is nothing but blanks.
    QTest::newRow("empty name") << 0 << 0 << Q("按地区分类") << QString() << Q("   ") << Q("名称不能为空")
                                << Q("dxedtName");
    QTest::newRow("parent field emptied") << 1 << 0 << Q("按行业分类") << Q("") << Q("新行业")
                                          << Q("上级分类不能为空，请重新输入") << Q("dxedtSJFL");
    QTest::newRow("keyword root") << 0 << -1 << Q("") << QString() << Q("新区")
                                  << Q("上级分类不能为空，请重新输入") << Q("dxedtSJFL");
    // The typed text is the caption of a root, yet it gets a different message from an empty
    // parent: the field is filled, but no such parent category is found.
    QTest::newRow("schedule root, parent typed")
        << 0 << -2 << Q("") << Q("计划任务") << Q("新区") << Q("找不到该上级分类") << Q("dxedtSJFL");
    // The blanks around the name are there to show that it is trimmed: " 新城区 " is stored as "新城区".
    QTest::newRow("region category") << 0 << 9000 << Q("示例") << QString() << Q(" 新城区 ") << QString()
                                     << QString();
    QTest::newRow("industry root") << 1 << 0 << Q("按行业分类") << QString() << Q("新行业") << QString()
                                   << QString();
}

void CategoryTreeUiTest::sortDialogChecks() {
    QFETCH(int, table);
    QFETCH(int, parentId);
    QFETCH(QString, shownParent);
    QFETCH(QString, typedParent);
    QFETCH(QString, name);
    QFETCH(QString, message);
    QFETCH(QString, focus);
    const SortTable sortTable = table == 0 ? SortTable::Region : SortTable::Industry;
    const QString tableName = table == 0 ? QStringLiteral("dqb") : QStringLiteral("hyb");
    // Counted before the dialog runs, so a refused input can be shown to have added no row.
    const QString before = MainColumn(QStringLiteral("SELECT COUNT(*) FROM %1").arg(tableName)).value(0);

    TfrmSort dialog(engines(), TfrmSort::Mode::New, sortTable, parentId);
    QCOMPARE(dialog.windowTitle(), Q("分类"));
    dialog.show();
    QCOMPARE(dialog.dxedtSJFL->text(), shownParent);
    if (!typedParent.isNull())
        dialog.dxedtSJFL->setText(typedParent);
    dialog.dxedtName->setText(name);
    QTest::mouseClick(dialog.btnOK, Qt::LeftButton);

    if (!message.isEmpty()) {
        // Exactly one box: the first failed check ends the attempt.
        QCOMPARE(messages_.size(), 1);
        QCOMPARE(messages_[0].kind, MessageKind::Info);
        QCOMPARE(messages_[0].text, message);
        QVERIFY(dialog.isVisible());
        // A dialog that has not been accepted still has its initial result, which equals Rejected.
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        // The dialog's own focusWidget() is asked, which does not need the window to be the active
        // one.
        QVERIFY(dialog.focusWidget());
        QCOMPARE(dialog.focusWidget()->objectName(), focus);
        QCOMPARE(MainColumn(QStringLiteral("SELECT COUNT(*) FROM %1").arg(tableName)).value(0), before);
        return;
    }
    QVERIFY(messages_.isEmpty());
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.storedName(), name.trimmed());
    // Name and parent are read as one string by the id the dialog reports. The region row must
    // give "新城区|9000" and the industry root "新行业|0".
    QCOMPARE(MainColumn(QStringLiteral("SELECT name || '|' || parentid FROM %1 WHERE id=%2")
                            .arg(tableName)
                            .arg(dialog.storedId())),
             QStringList{name.trimmed() + QStringLiteral("|") + QString::number(parentId)});
}

void CategoryTreeUiTest::editDialogStoresNameUnderTheSameParent() {
    Exec(folder_->mainFile(),
         QStringLiteral("INSERT INTO dqb (id, name, parentid) VALUES (5000, 'old name', 9000)"));
    // The last argument is the category being edited, the one before it its parent.
    TfrmSort dialog(engines(), TfrmSort::Mode::Edit, SortTable::Region, 9000, 5000);
    dialog.show();
    QCOMPARE(dialog.dxedtSJFL->text(), Q("示例"));
    QCOMPARE(dialog.dxedtName->text(), Q("old name"));
    // The parent field is only informative: what the user types there is not stored.
    dialog.dxedtSJFL->setText(Q("别处"));
    dialog.dxedtName->setText(Q("新名称"));
    QTest::mouseClick(dialog.btnOK, Qt::LeftButton);
    QVERIFY(messages_.isEmpty());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(MainColumn(QStringLiteral("SELECT name || '|' || parentid FROM dqb WHERE id=5000")),
             QStringList{Q("新名称|9000")});

    // A second dialog on the same category shows that a changed name is dropped on cancel; the
    // name stored by the first one must still be there.
    TfrmSort cancelled(engines(), TfrmSort::Mode::Edit, SortTable::Region, 9000, 5000);
    cancelled.show();
    cancelled.dxedtName->setText(Q("不要"));
    QTest::mouseClick(cancelled.btnCancel, Qt::LeftButton);
    QCOMPARE(MainColumn(QStringLiteral("SELECT name FROM dqb WHERE id=5000")), QStringList{Q("新名称")});
}

void CategoryTreeUiTest::sortDialogReportsARefusedStore() {
    // The trigger makes SQLite refuse each insert into dqb with a text of its own, which can then
    // be looked for in the message.
    Exec(folder_->mainFile(), QStringLiteral("CREATE TRIGGER refuse_dqb BEFORE INSERT ON dqb "
                                             "BEGIN SELECT RAISE(ABORT, 'no new regions'); END"));
    const QString before = MainColumn(QStringLiteral("SELECT COUNT(*) FROM dqb")).value(0);
    TfrmSort dialog(engines(), TfrmSort::Mode::New, SortTable::Region, 9000);
    dialog.show();
    dialog.dxedtName->setText(Q("新城区"));
    QTest::mouseClick(dialog.btnOK, Qt::LeftButton);
    // The failure is shown with the file and the reason; the dialog stays open with its input.
    QCOMPARE(messages_.size(), 1);
    // A failed store is a warning, whereas refused input in sortDialogChecks() is reported as
    // information.
    QCOMPARE(messages_[0].kind, MessageKind::Warning);
    QVERIFY2(messages_[0].text.startsWith(Q("分类保存失败：")), qPrintable(messages_[0].text));
    QVERIFY2(messages_[0].text.contains(folder_->mainFile()), qPrintable(messages_[0].text));
    QVERIFY2(messages_[0].text.contains(QStringLiteral("no new regions")), qPrintable(messages_[0].text));
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(dialog.dxedtName->text(), Q("新城区"));
    QCOMPARE(MainColumn(QStringLiteral("SELECT COUNT(*) FROM dqb")).value(0), before);

    // Once the store takes it, the same dialog stores it.
    Exec(folder_->mainFile(), QStringLiteral("DROP TRIGGER refuse_dqb"));
    // The input was kept, so one more click is enough. The message count stays at one, which shows
    // that the second attempt raised no box.
    QTest::mouseClick(dialog.btnOK, Qt::LeftButton);
    QCOMPARE(messages_.size(), 1);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(MainColumn(QStringLiteral("SELECT name FROM dqb WHERE id=%1").arg(dialog.storedId())),
             QStringList{Q("新城区")});
}

void CategoryTreeUiTest::buildSelectsDisplayIndexThreeAndLoadsNodes() {
    EngineListModel list(false);
    CategoryTreeController tree(app());
    tree.setCategoryList(&list);
    // Both spies are connected before build(), so the selection that build() makes itself is
    // recorded too.
    QSignalSpy selected(&tree, &CategoryTreeController::categorySelected);
    QSignalSpy keyword(&tree, &CategoryTreeController::keywordPageRequested);
    tree.build();
    QCOMPARE(tree.view()->objectName(), Q("trvSort"));

    // The selection is expected on the industry with the highest id among those whose parentid is
    // 0.
    const int firstIndustry =
        MainColumn(QStringLiteral("SELECT MAX(id) FROM hyb WHERE parentid=0")).value(0).toInt();
    QCOMPARE(selected.size(), 1);
    QCOMPARE(selected[0][0].toInt(), int(kSortIndustry));
    QCOMPARE(selected[0][1].toInt(), firstIndustry);
    QCOMPARE(tree.currentNode()->id, firstIndustry);
    QVERIFY(tree.view()->isExpanded(tree.model()->findNode(0, kSortRegion)));

    QVERIFY(tree.selectNode(tree.model()->findNode(9000, kSortRegion)));
    // The list shows seven engines, though the engine table has eight rows for region 9000, as the
    // deletion test counts.
    QCOMPARE(list.count(), 7);
    QCOMPARE(selected.last()[1].toInt(), 9000);

    // The keyword root switches the page and leaves the category list alone.
    QVERIFY(tree.selectNode(tree.model()->indexAtDisplayIndex(0)));
    QCOMPARE(keyword.size(), 1);
    QCOMPARE(list.count(), 7);
    // The two recorded selections are the one made by build() and the one of region 9000; the
    // keyword root adds none.
    QCOMPARE(selected.size(), 2);

    QVERIFY(tree.selectNode(tree.model()->indexAtDisplayIndex(1)));  // schedule: no engines scheduled
    QCOMPARE(selected.last()[0].toInt(), int(kSortSchedule));
    QCOMPARE(list.count(), 0);
    // The first choice is a prompt and not a region.
    QCOMPARE(tree.regionChoices().value(0), Q("==请选择地区=="));
}

void CategoryTreeUiTest::selectionIsRefusedWhileSearching() {
    EngineListModel list(false);
    CategoryTreeController tree(app());
    tree.setCategoryList(&list);
    bool searching = false;
    // The probe refers to the local variable, so setting that variable starts and ends a "search"
    // without a crawler.
    tree.setSearchingProbe([&] { return searching; });
    // The clicks below need a view that is really shown, with a size in which nodes have
    // rectangles.
    tree.view()->resize(300, 600);
    tree.view()->show();
    QVERIFY(QTest::qWaitForWindowExposed(tree.view()));
    tree.build();
    const QModelIndex demo = tree.model()->findNode(9000, kSortRegion);
    QVERIFY(tree.selectNode(demo));
    // Created after the first selection, so its count starts at zero and must stay there while
    // searching is true.
    QSignalSpy selected(&tree, &CategoryTreeController::categorySelected);

    searching = true;
    QVERIFY(!tree.selectNode(tree.model()->findNode(0, kSortRegion)));
    QCOMPARE(messages_.size(), 1);
    QCOMPARE(messages_[0].text, Q("搜索过程中，请不要改变分类"));
    QCOMPARE(tree.currentNode()->id, 9000);

    // A click on another node is put back as well.
    const QModelIndex other = tree.model()->indexAtDisplayIndex(1);
    tree.view()->scrollTo(other);
    QTest::mouseClick(tree.view()->viewport(), Qt::LeftButton, {}, tree.view()->visualRect(other).center());
    // The mouse click may be undone after the click call has returned, so the count is polled
    // instead of read once.
    QTRY_COMPARE(messages_.size(), 2);
    QCOMPARE(messages_[1].text, Q("搜索过程中，请不要改变分类"));
    QCOMPARE(tree.currentNode()->id, 9000);
    // Current index and selection are separate in Qt, so the highlighted row is checked besides
    // the current node.
    QCOMPARE(tree.view()->selectionModel()->selectedIndexes(), QModelIndexList{demo});
    QCOMPARE(selected.size(), 0);
    QCOMPARE(list.count(), 7);

    // A right click on another node is refused as well, and opens no popup.
    RightClick(tree.view(), other);
    QCOMPARE(messages_.size(), 3);
    QCOMPARE(messages_[2].text, Q("搜索过程中，请不要改变分类"));
    QCOMPARE(tree.currentNode()->id, 9000);
    QVERIFY(!tree.popupMenu()->isVisible());

    // Not searching, the node under the mouse becomes the current node before the popup opens.
    searching = false;
    RightClick(tree.view(), other);
    QCOMPARE(tree.view()->currentIndex(), other);
    QCOMPARE(selected.size(), 1);
    QVERIFY(tree.popupMenu()->isVisible());
    // An open popup holds the mouse and would get in the way of later input.
    tree.popupMenu()->close();
}

void CategoryTreeUiTest::deleteFromThePopupNamesTheCategoryUnderTheMouse() {
    EngineListModel list(false);
    CategoryTreeController tree(app());
    tree.setCategoryList(&list);
    tree.view()->resize(300, 600);
    tree.view()->show();
    QVERIFY(QTest::qWaitForWindowExposed(tree.view()));
    tree.build();
    const QModelIndex demo = tree.model()->findNode(9000, kSortRegion);
    // Another node is current at first, so the name in the question can come only from the node
    // that was right-clicked.
    QVERIFY(tree.selectNode(tree.model()->findNode(0, kSortRegion)));

    RightClick(tree.view(), demo);
    QMenu* popup = tree.popupMenu();
    QVERIFY(popup->isVisible());
    QAction* remove = tree.deleteCategoryAction();
    // Declined, so the category must still be in the tree at the end.
    answer_ = false;
    QTest::mouseClick(popup, Qt::LeftButton, {}, popup->actionGeometry(remove).center());
    QTRY_COMPARE(messages_.size(), 1);
    QCOMPARE(messages_[0].kind, MessageKind::Question);
    QCOMPARE(messages_[0].text,
             Q("分类：示例\n\n删除分类将删除该分类下的所有引擎及公司信息, 您确定要删除吗？"));
    QVERIFY(tree.model()->findNode(9000, kSortRegion).isValid());
}

void CategoryTreeUiTest::newAndEditCategoryFromTheTree() {
    CategoryTreeController tree(app());
    tree.build();
    const QModelIndex demo = tree.model()->findNode(9000, kSortRegion);
    QVERIFY(tree.selectNode(demo));
    // A new category is expected to get the highest id plus one.
    const int nextId = MainColumn(QStringLiteral("SELECT MAX(id) + 1 FROM dqb")).value(0).toInt();

    WhenModal<TfrmSort>([](TfrmSort* dialog) {
        dialog->dxedtName->setText(Q("演示子类"));
        QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
    });
    // Blocks in the dialog until the handler above has pressed OK, and then leaves the new node as
    // the current one.
    tree.newCategory();
    const TEngineSort* created = tree.currentNode();
    QVERIFY(created);
    QCOMPARE(created->id, nextId);
    QCOMPARE(created->name, Q("演示子类"));
    QCOMPARE(created->parentId, 9000);
    QCOMPARE(created->kind, int(kSortRegion));
    QCOMPARE(tree.view()->currentIndex().parent(), demo);
    QVERIFY(tree.view()->isExpanded(demo));
    // With its first child the node now carries the folder image.
    QCOMPARE(tree.model()->imageOf(demo), CategoryImage::Folder);

    // Editing works on the current node, which is the category just created, so its name must
    // already be in the field.
    WhenModal<TfrmSort>([](TfrmSort* dialog) {
        QCOMPARE(dialog->dxedtName->text(), Q("演示子类"));
        dialog->dxedtName->setText(Q("改名"));
        QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
    });
    tree.editCategory();
    QCOMPARE(tree.model()->data(tree.view()->currentIndex()).toString(), Q("改名"));
    QCOMPARE(MainColumn(QStringLiteral("SELECT name FROM dqb WHERE id=%1").arg(nextId)),
             QStringList{Q("改名")});

    // Under the keyword root nothing can be stored; cancelling leaves the tree as it was.
    QVERIFY(tree.selectNode(tree.model()->indexAtDisplayIndex(0)));
    // The first click is refused and keeps the dialog open, so the handler has to cancel it for
    // newCategory() to return.
    WhenModal<TfrmSort>([this](TfrmSort* dialog) {
        dialog->dxedtName->setText(Q("不行"));
        QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
        QVERIFY(dialog->isVisible());
        QCOMPARE(messages_.last().text, Q("上级分类不能为空，请重新输入"));
        QTest::mouseClick(dialog->btnCancel, Qt::LeftButton);
    });
    tree.newCategory();
    QCOMPARE(tree.model()->rowCount(tree.model()->indexAtDisplayIndex(0)), 0);
}

void CategoryTreeUiTest::deleteCategoryAsksAndRemovesEnginesAndCompanies() {
    // One company belongs to an engine of region 9000, the other to an engine id outside it, so
    // the deletion can be seen to take the first and spare the second.
    Exec(folder_->companyFile(),
         QStringLiteral("INSERT INTO cominfo (name, engineid) VALUES ('demo co', 9001)"));
    Exec(folder_->companyFile(),
         QStringLiteral("INSERT INTO cominfo (name, engineid) VALUES ('other co', 12345)"));
    EngineListModel list(false);
    CategoryTreeController tree(app());
    tree.setCategoryList(&list);
    QSignalSpy changed(&tree, &CategoryTreeController::companiesChanged);
    tree.build();

    // Roots are never deleted and nothing is asked.
    QVERIFY(tree.selectNode(tree.model()->findNode(0, kSortRegion)));
    tree.deleteCategory();
    QVERIFY(messages_.isEmpty());

    const QModelIndex demo = tree.model()->findNode(9000, kSortRegion);
    QVERIFY(tree.selectNode(demo));
    // Declined first: the question is asked, but node and engines must stay.
    answer_ = false;
    tree.deleteCategory();
    QCOMPARE(messages_.size(), 1);
    QCOMPARE(messages_[0].kind, MessageKind::Question);
    QCOMPARE(messages_[0].text,
             Q("分类：示例\n\n删除分类将删除该分类下的所有引擎及公司信息, 您确定要删除吗？"));
    QVERIFY(tree.model()->findNode(9000, kSortRegion).isValid());
    QCOMPARE(MainColumn(QStringLiteral("SELECT COUNT(*) FROM engine WHERE dq=9000")), QStringList{Q("8")});

    answer_ = true;
    tree.deleteCategory();
    QVERIFY(!tree.model()->findNode(9000, kSortRegion).isValid());
    QCOMPARE(MainColumn(QStringLiteral("SELECT COUNT(*) FROM dqb WHERE id=9000")), QStringList{Q("0")});
    QCOMPARE(MainColumn(QStringLiteral("SELECT COUNT(*) FROM engine WHERE dq=9000")), QStringList{Q("0")});
    QCOMPARE(CominfoColumn(QStringLiteral("SELECT name FROM cominfo")), QStringList{Q("other co")});
    // The signal comes once, for the confirmed deletion; neither the root nor the declined attempt
    // may send it.
    QCOMPARE(changed.size(), 1);
    // Another node is selected and its (empty) list shown.
    QVERIFY(tree.currentNode());
    // The current node must not be left on the deleted category.
    QVERIFY(tree.currentNode()->id != 9000);
    QCOMPARE(list.count(), 0);
}

void CategoryTreeUiTest::moveEngineThroughTheDialog() {
    EngineListModel list(false);
    CategoryTreeController tree(app());
    tree.setCategoryList(&list);
    tree.build();
    QVERIFY(tree.selectNode(tree.model()->findNode(9000, kSortRegion)));
    QCOMPARE(list.count(), 7);
    // Id and name are noted now, because the row number no longer identifies the engine once it
    // has left the list.
    const int engineId = list.engine(2).ID;
    const QString name = QString::fromStdString(list.engine(2).NAME);
    // An industry with a parent other than 0 lies below another node, which also lets the dialog's
    // expanded branches be checked.
    const int target =
        MainColumn(QStringLiteral("SELECT MIN(id) FROM hyb WHERE parentid<>0")).value(0).toInt();
    const QString targetName =
        MainColumn(QStringLiteral("SELECT name FROM hyb WHERE id=%1").arg(target)).value(0);

    WhenModal<TfrmMoveEngine>([&](TfrmMoveEngine* dialog) {
        QCOMPARE(dialog->windowTitle(), Q("移动引擎"));
        QVERIFY(dialog->edtName->isReadOnly());
        // The first node (the keyword root) is selected: no category yet.
        QCOMPARE(dialog->trvSort->currentIndex(), tree.model()->index(0, 0));
        QCOMPARE(dialog->edtName->text(), QString());
        QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
        QCOMPARE(messages_.size(), 1);
        QCOMPARE(messages_[0].text, Q("选定类别不能为空，请重新选择"));
        QVERIFY(dialog->isVisible());

        // A root can be selected but counts as no category, so the name field stays empty.
        dialog->trvSort->setCurrentIndex(tree.model()->findNode(0, kSortIndustry));  // a root
        QCOMPARE(dialog->edtName->text(), QString());
        const QModelIndex industry = tree.model()->findNode(target, kSortIndustry);
        QVERIFY(dialog->trvSort->isExpanded(industry.parent()));
        dialog->trvSort->setCurrentIndex(industry);
        QCOMPARE(dialog->edtName->text(), targetName);
        QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
    });
    QVERIFY(tree.moveEngine(&list, 2));
    // An engine has an industry and a region column. Moving it to an industry fills hy and resets
    // dq to 0, so a target of 12 would read "12/0".
    QCOMPARE(MainColumn(QStringLiteral("SELECT hy || '/' || dq FROM engine WHERE id=%1").arg(engineId)),
             QStringList{QStringLiteral("%1/0").arg(target)});
    QCOMPARE(list.count(), 6);
    QCOMPARE(list.rowOfEngine(engineId), -1);
    // Captions are the row numbers again.
    QCOMPARE(list.data(list.index(2, EngineListModel::kColNumber)).toString(), Q("  3"));
    // The main tree kept its selection.
    QCOMPARE(tree.currentNode()->id, 9000);

    // The engine now shows under the industry.
    QVERIFY(tree.selectNode(tree.model()->findNode(target, kSortIndustry)));
    // The count of one means that the target industry had no other engines to show.
    QCOMPARE(list.count(), 1);
    QCOMPARE(QString::fromStdString(list.engine(0).NAME), name);
}

void CategoryTreeUiTest::moveEngineToItsOwnCategoryChangesNothing() {
    EngineListModel list(false);
    CategoryTreeController tree(app());
    tree.setCategoryList(&list);
    tree.build();
    QVERIFY(tree.selectNode(tree.model()->findNode(9000, kSortRegion)));
    // The cleared check mark is a trace to look for afterwards: the row must come through the
    // refused move with it still cleared.
    list.setChecked(0, false);

    WhenModal<TfrmMoveEngine>([&](TfrmMoveEngine* dialog) {
        dialog->trvSort->setCurrentIndex(tree.model()->findNode(9000, kSortRegion));
        QCOMPARE(dialog->edtName->text(), Q("示例"));
        QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
    });
    // False means nothing was moved; choosing the engine's present category is not an error and
    // shows no message.
    QVERIFY(!tree.moveEngine(&list, 0));
    QCOMPARE(list.count(), 7);
    QVERIFY(!list.isChecked(0));
    QVERIFY(messages_.isEmpty());

    // Cancel leaves everything as well; the keyword list has no "移动到...".
    WhenModal<TfrmMoveEngine>(
        [](TfrmMoveEngine* dialog) { QTest::mouseClick(dialog->btnCancel, Qt::LeftButton); });
    QVERIFY(!tree.moveEngine(&list, 1));
    QCOMPARE(list.count(), 7);
    EngineListModel keywordList(true);
    QVERIFY(keywordList.LoadEngineList(engines(), KeywordListSpec()).ok());
    // Makes sure that row 0 exists, so the refusal below is due to the kind of list and not to a
    // bad row.
    QVERIFY(keywordList.count() > 0);
    // No handler waits for a dialog here, so one that opened would block the test.
    QVERIFY(!tree.moveEngine(&keywordList, 0));
}

void CategoryTreeUiTest::deleteEngineAsks() {
    // Deleting a single engine leaves its companies, unlike deleting its category, so this row
    // must survive.
    Exec(folder_->companyFile(),
         QStringLiteral("INSERT INTO cominfo (name, engineid) VALUES ('stays', 9002)"));
    EngineListModel list(false);
    CategoryTreeController tree(app());
    tree.setCategoryList(&list);
    tree.build();
    QVERIFY(tree.selectNode(tree.model()->findNode(9000, kSortRegion)));
    const int row = list.rowOfEngine(9002);
    QVERIFY(row >= 0);

    answer_ = false;
    QVERIFY(!tree.deleteEngine(&list, row));
    QCOMPARE(messages_.size(), 1);
    QCOMPARE(messages_[0].kind, MessageKind::Question);
    QCOMPARE(messages_[0].text, Q("您确定要删除该记录吗?"));
    QCOMPARE(list.count(), 7);

    answer_ = true;
    // The declined attempt left the list unchanged, so the row found earlier can still be used.
    QVERIFY(tree.deleteEngine(&list, row));
    QCOMPARE(list.count(), 6);
    QCOMPARE(list.rowOfEngine(9002), -1);
    QCOMPARE(MainColumn(QStringLiteral("SELECT COUNT(*) FROM engine WHERE id=9002")), QStringList{Q("0")});
    QCOMPARE(CominfoColumn(QStringLiteral("SELECT name FROM cominfo WHERE engineid=9002")),
             QStringList{Q("stays")});
    // Six engines remain in rows 0 to 5, which makes row 6 the first one past the end. The message
    // count of two stands for the two questions asked before.
    QVERIFY(!tree.deleteEngine(&list, 6));  // no such row: nothing asked
    QCOMPARE(messages_.size(), 2);
}

void CategoryTreeUiTest::upAndDownOnTheList() {
    EngineListModel list(false);
    CategoryTreeController tree(app());
    tree.setCategoryList(&list);
    bool searching = false;
    tree.setSearchingProbe([&] { return searching; });
    tree.build();
    QVERIFY(tree.selectNode(tree.model()->findNode(9000, kSortRegion)));
    // The ids of both ends are noted so that engines can be followed by identity while their rows
    // change.
    const int first = list.engine(0).ID;
    const int last = list.engine(6).ID;

    // The return value is the row the engine is in afterwards. At either end there is nowhere to
    // go, so the same row comes back and the order stays.
    QCOMPARE(tree.moveEngineUp(&list, 0), 0);
    QCOMPARE(tree.moveEngineDown(&list, 6), 6);
    QCOMPARE(list.engine(0).ID, first);
    QCOMPARE(list.engine(6).ID, last);

    // The former first engine goes from row 0 to 1, and the former last one from row 6 to 5.
    QCOMPARE(tree.moveEngineDown(&list, 0), 1);
    QCOMPARE(list.engine(1).ID, first);
    QCOMPARE(tree.moveEngineUp(&list, 6), 5);
    QCOMPARE(list.engine(5).ID, last);

    // While a search works on the rows they stay where they are.
    searching = true;
    // Row 1 could move up, so getting the same row back is the work of the search guard and not of
    // the list's edge.
    QCOMPARE(tree.moveEngineUp(&list, 1), 1);
    QCOMPARE(list.engine(1).ID, first);
}

}  // namespace torvane

// The macro stands outside the namespace, so the class needs its qualified name. It provides a
// main() with a QApplication, which widgets require.
QTEST_MAIN(torvane::CategoryTreeUiTest)
#include "categorytree_ui_test.moc"
