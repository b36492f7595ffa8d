// The windows of record maintenance, driven with clicks and keys: the duplicate filter's wizard,
// the formatting dialog, and the favourites of the main window (the tree "我的收藏夹", its folder
// dialog, filing, moving and removing records, showing a folder). Messages are answered through
// the message-box hook.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QTreeView>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <memory>

#include "authoring/categorytree.h"
#include "authoring/ui/categorytreecontroller.h"
#include "crawl/enginelist.h"
#include "records/ui/duplicatedialog.h"
#include "records/ui/favouritedialogs.h"
#include "records/ui/favouritescontroller.h"
#include "records/ui/formatdialog.h"
#include "records/ui/pagerbar.h"
#include "records/ui/recordtoolscontroller.h"
#include "shell/ui/mainwindow.h"
#include "support/test_context.h"
#include "widgets/messagebox.h"
#include "widgets/noticewindow.h"

namespace torvane {
namespace {

QString Q(const char* s) {
    return QString::fromUtf8(s);
}

QStringList L(std::initializer_list<const char*> texts) {
    QStringList list;
    for (const char* t : texts)
        list << Q(t);
    return list;
}

// Runs action on the modal dialog of type T once it is open (the code under test is blocked in
// its exec()); closes the dialog afterwards if action left it open.
template <typename T>
void WhenModal(std::function<void(T*)> action) {
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            action(dialog);
            if (dialog->isVisible())
                dialog->reject();
        }
    });
    timer->start();
}

// Types text into a field: ASCII as key clicks, other characters as an input method commits them.
void Type(QWidget* field, const QString& text) {
    for (const QChar c : text) {
        if (c.unicode() < 128) {
            QTest::keyClicks(field, QString(c));
        } else {
            QInputMethodEvent commit;
            commit.setCommitString(QString(c));
            QApplication::sendEvent(field, &commit);
        }
    }
}

void ClickItem(QAbstractItemView* view, const QModelIndex& index, Qt::KeyboardModifiers modifiers = {}) {
    view->scrollTo(index);
    // Near the start of the text, which a narrow view shows too.
    const QRect rect = view->visualRect(index);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers,
                      QPoint(rect.left() + std::min(8, rect.width() / 2), rect.center().y()));
}

// The texts of the sliding notices on screen, each with its kind ("1|text" for a hint).
QStringList NoticesShown() {
    QStringList shown;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* n = qobject_cast<TfrmNotice*>(w); n && n->isVisible())
            shown << QStringLiteral("%1|%2").arg(n->kind()).arg(n->textLabel()->text());
    return shown;
}

void CloseNotices() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<TfrmNotice*>(w))
            delete w;
}

// The index of the item with that text in a model (searched through the whole tree).
QModelIndex Find(QAbstractItemModel* model, const QString& text) {
    const QModelIndexList found =
        model->match(model->index(0, 0), Qt::DisplayRole, text, 1, Qt::MatchExactly | Qt::MatchRecursive);
    return found.value(0);
}

}  // namespace

class RecordCleanUiTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void duplicateFilterNeedsAField();
    void duplicateFilterRunsThroughItsPages();
    void duplicateFilterCancelAsks();
    void formattingNeedsAChoiceThenFormats();
    void folderCommandsNeedCustomerMode();
    void favouritesFileMoveRemoveAndShowAFolder();
    void folderDialogChecksAndDeletionRules();
    void foldersMoveUnderAnotherOrToTheTop();
    void toolsOpenOnTheWindowsSelection();

private:
    AppContext& app() { return folder_->app(); }
    QStringList Cominfo(const char* sql) const { return testing::ColumnOn(folder_->companyFile(), Q(sql)); }
    void SaveNamed(const std::vector<std::pair<const char*, long long>>& records) {
        std::vector<Company> companies;
        for (const auto& [name, engine] : records) {
            Company c;
            c[CompanyField::Name] = name;
            c.engineId = engine;
            companies.push_back(c);
        }
        QVERIFY(app().store().companies().save(companies, {}).ok());
    }
    QStringList texts() const {
        QStringList t;
        for (const auto& m : messages_)
            t << m.second;
        return t;
    }

    // A main window on screen with engine 9001's records shown (the demo region selected).
    std::unique_ptr<TfrmMain> openWindow();
    static bool click(QWidget* w, const QString& text) {
        for (QAbstractButton* b : w->findChildren<QAbstractButton*>()) {
            if (b->text() == text && b->isVisible() && b->isEnabled()) {
                QTest::mouseClick(b, Qt::LeftButton);
                return true;
            }
        }
        return false;
    }
    // The command of the menu "收藏夹(&A)" with that text, run as the menu runs it.
    static bool runMenuCommand(TfrmMain& w, const QString& text) {
        for (QAction* menu : w.menuBar()->actions()) {
            if (menu->text() != Q("收藏夹(&A)") || !menu->menu())
                continue;
            for (QAction* a : menu->menu()->actions())
                if (a->text() == text && a->isEnabled()) {
                    a->trigger();
                    return true;
                }
        }
        return false;
    }
    // The result list's pop-up entry with that text, run as the pop-up runs it.
    static bool runListCommand(TfrmMain& w, const QString& text) {
        for (QAction* a : w.resultView()->actions())
            if (a->text() == text) {
                a->trigger();
                return true;
            }
        return false;
    }
    // The engine list of the category page.
    static QTableView* categoryListView(TfrmMain& w) {
        for (QTableView* view : w.findChildren<QTableView*>())
            if (view->model() == &w.categoryList())
                return view;
        return nullptr;
    }
    // Creates a folder under the selected one through "新建分类(&N)".
    void newFolder(TfrmMain& w, const QString& name) {
        WhenModal<TfrmFavSort>([name](TfrmFavSort* d) {
            Type(d->dxedtName, name);
            QTest::mouseClick(d->btnOK, Qt::LeftButton);
        });
        QVERIFY(runMenuCommand(w, Q("新建分类(&N)")));
    }
    // Files the selected rows (or moves them) into the folder through the picker.
    void pickFolder(const QString& folder) {
        WhenModal<TfrmFavPicker>([folder](TfrmFavPicker* d) {
            ClickItem(d->trvFav, Find(d->trvFav->model(), folder));
            QTest::mouseClick(d->btnOK, Qt::LeftButton);
        });
    }
    void selectRows(QTableView* list, int first, int last) {
        ClickItem(list, list->model()->index(first, 1));
        ClickItem(list, list->model()->index(last, 1), Qt::ShiftModifier);
    }

    std::unique_ptr<testing::TestFolder> folder_;
    QList<std::pair<MessageKind, QString>> messages_;
    bool answer_ = true;
};

void RecordCleanUiTest::init() {
    folder_ = std::make_unique<testing::TestFolder>();
    QVERIFY(folder_->installed());
    QVERIFY2(folder_->open(), qPrintable(folder_->lastStartup().message));
    messages_.clear();
    answer_ = true;
    SetMessageBoxHook([this](MessageKind kind, const QString& text) {
        messages_.append({kind, text});
        return answer_;
    });
}

void RecordCleanUiTest::cleanup() {
    CloseNotices();
    SetMessageBoxHook({});
    folder_.reset();
}

std::unique_ptr<TfrmMain> RecordCleanUiTest::openWindow() {
    auto w = std::make_unique<TfrmMain>(app());
    w->resize(1200, 800);
    w->show();
    if (!QTest::qWaitForWindowExposed(w.get()))
        return nullptr;
    return w;
}

void RecordCleanUiTest::duplicateFilterNeedsAField() {
    TfrmDuplicate dialog(app(), ToolContext{});
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Nothing selected: neither the engine nor the category can be chosen.
    QVERIFY(dialog.rbAll->isChecked());
    QVERIFY(!dialog.rbEngine->isEnabled());
    QVERIFY(!dialog.rbCategory->isEnabled());
    QCOMPARE(dialog.lstField->count(), 20);
    QTest::mouseClick(dialog.btnNext, Qt::LeftButton);
    QCOMPARE(texts(), L({"请选择过滤字段"}));
    QCOMPARE(dialog.pages->currentIndex(), 0);
    QVERIFY(dialog.isVisible());
}

void RecordCleanUiTest::duplicateFilterRunsThroughItsPages() {
    SaveNamed({{"甲", 9001}, {"甲", 9001}, {"甲", 9001}, {"甲", 9001}, {"甲", 9001}, {"甲", 9002}});
    ToolContext tool;
    tool.engineId = 9001;
    tool.regionId = 9000;
    TfrmDuplicate dialog(app(), tool);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QVERIFY(dialog.rbEngine->isEnabled());
    QVERIFY(dialog.rbCategory->isEnabled());
    ClickItem(dialog.lstField, Find(dialog.lstField->model(), Q("公司名称")));
    QTest::mouseClick(dialog.rbEngine, Qt::LeftButton);
    QTest::mouseClick(dialog.btnNext, Qt::LeftButton);
    QVERIFY2(messages_.isEmpty(), qPrintable(texts().join(QLatin1Char('\n'))));
    QCOMPARE(dialog.pages->currentIndex(), 2);
    // Four repeats in the engine; the later record of engine 9002 goes too.
    QCOMPARE(dialog.lblReport->text(), Q("共删除[4]条重复记录"));
    QCOMPARE(dialog.lblProgress->text(), Q("正在统计名录数量：2/2"));
    QCOMPARE(Cominfo("SELECT id FROM cominfo"), L({"1"}));
    QCOMPARE(testing::ColumnOn(folder_->mainFile(),
                               Q("SELECT resultcount FROM engine WHERE id IN (9001, 9002) ORDER BY id")),
             L({"1", "0"}));
    QCOMPARE(dialog.btnNext->text(), Q("完成(&C)"));
    QVERIFY(!dialog.btnCancel->isEnabled());
    QTest::mouseClick(dialog.btnNext, Qt::LeftButton);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
}

void RecordCleanUiTest::duplicateFilterCancelAsks() {
    TfrmDuplicate dialog(app(), ToolContext{});
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    answer_ = false;
    QTest::mouseClick(dialog.btnCancel, Qt::LeftButton);
    QCOMPARE(texts(), L({"过滤操作尚未完成，您确定要退出吗?"}));
    QVERIFY(dialog.isVisible());
    answer_ = true;
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QCOMPARE(messages_.size(), 2);
    QVERIFY(!dialog.isVisible());
}

void RecordCleanUiTest::formattingNeedsAChoiceThenFormats() {
    QVERIFY(
        folder_->execCominfo(Q("INSERT INTO cominfo (name, tel, fax, email, url, engineid) VALUES "
                               "('a', '0755 12345678', '0755 12345678', 'A@B.CN', 'HTTP://A.CN', 9001), "
                               "('b', '0571-8888888转801', '', 'X@Y.CN', '', 9002), "
                               "('c', '13800138000', '', '', '', 9001)")));
    ToolContext tool;
    tool.engineId = 9001;
    TfrmFormat dialog(app(), tool);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QVERIFY(!dialog.rbCategory->isEnabled());
    QTest::mouseClick(dialog.btnOK, Qt::LeftButton);
    QCOMPARE(messages_.value(0).first, MessageKind::Warning);
    QCOMPARE(texts(), L({"请至少选择一个格式化条件"}));
    QVERIFY(dialog.isVisible());

    // A layout chosen and chosen away again with Ctrl: none.
    const QModelIndex plain = Find(dialog.lstFax->model(), Q("01099996666"));
    ClickItem(dialog.lstFax, plain);
    ClickItem(dialog.lstFax, plain, Qt::ControlModifier);
    QVERIFY(dialog.lstFax->selectedItems().isEmpty());
    ClickItem(dialog.lstTel, Find(dialog.lstTel->model(), Q("(010)99996666")));
    QTest::mouseClick(dialog.chkEmail, Qt::LeftButton);
    QTest::mouseClick(dialog.rbEngine, Qt::LeftButton);
    QTest::mouseClick(dialog.btnOK, Qt::LeftButton);
    // The numbers and addresses changed, and the mobile number left as it was, are counted.
    QCOMPARE(texts(), L({"请至少选择一个格式化条件",
                         "格式化记录完成\n共改写 2 个值；1 "
                         "个号码不是一个固定电话号码（手机号码、多个号码或文字），保持原样"}));
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.changed(), 1);
    // Engine 9001 only; the fax list was left without a layout, the web address box clear.
    QCOMPARE(Cominfo("SELECT tel || '|' || fax || '|' || email || '|' || url FROM cominfo ORDER BY id"),
             L({"(0755)12345678|0755 12345678|a@b.cn|HTTP://A.CN", "0571-8888888转801||X@Y.CN|",
                "13800138000|||"}));
    QVERIFY(dialog.lblProgress->text().startsWith(Q("正在处理：")));
}

void RecordCleanUiTest::folderCommandsNeedCustomerMode() {
    auto w = openWindow();
    QVERIFY(w);
    QVERIFY(runMenuCommand(*w, Q("新建分类(&N)")));
    QCOMPARE(texts(), L({"请先切换到[客户管理]模式"}));
    QVERIFY(click(w.get(), Q("客户管理")));
    QVERIFY(w->favourites().group()->isVisible());
    QCOMPARE(w->favourites().model()->rowCount(), 0);
    // No folder yet, none selected: the first one goes to the top level.
    newFolder(*w, Q("客户"));
    QCOMPARE(Cominfo("SELECT id || '|' || name || '|' || parentid || '|' || imageindex FROM fav"),
             L({"1|客户|0|2"}));
    QCOMPARE(w->favourites().model()->rowCount(), 1);
    // The new folder is selected, and so shown.
    QCOMPARE(w->records().folderId(), 1);
    QCOMPARE(w->pages()->tabText(w->pages()->currentIndex()), Q("客户信息"));
}

void RecordCleanUiTest::favouritesFileMoveRemoveAndShowAFolder() {
    SaveNamed({{"r1", 9001}, {"r2", 9001}, {"r3", 9001}, {"r4", 9001}, {"r5", 9001}});
    auto w = openWindow();
    QVERIFY(w);
    QVERIFY(click(w.get(), Q("客户管理")));
    newFolder(*w, Q("A"));
    // The new folder is selected; a click with Ctrl leaves none selected, so B goes to the top level.
    ClickItem(w->favourites().view(), Find(w->favourites().model(), Q("A")), Qt::ControlModifier);
    newFolder(*w, Q("B"));
    QCOMPARE(Cominfo("SELECT name || '|' || parentid FROM fav ORDER BY id"), L({"A|0", "B|0"}));

    // Engine 9001's records, from the engine list of the search mode.
    QVERIFY(click(w.get(), Q("企业名录搜索")));
    const QModelIndex node = w->tree().model()->findNode(9000, kSortRegion);
    QVERIFY(w->tree().selectNode(node));
    QTableView* engines = categoryListView(*w);
    QVERIFY(engines);
    ClickItem(engines, engines->model()->index(0, EngineListModel::kColName));
    w->records().waitForPage();
    QCOMPARE(w->records().recordCount(), 5);
    QTableView* list = w->resultView();

    // Nothing selected: nothing to file, said in a sliding hint (no box to close), from the
    // pager's button as from the menu.
    list->clearSelection();
    QTest::mouseClick(w->findChild<QPushButton*>(Q("btnFavourite")), Qt::LeftButton);
    QVERIFY(messages_.isEmpty());
    QCOMPARE(NoticesShown(),
             L({"1|该数据可能搜索出来了但还未保存,请点击点击上面的引擎列表中提取您需要的数据!"}));
    CloseNotices();
    QVERIFY(runMenuCommand(*w, Q("收藏这条信息(&F)")));
    QVERIFY(messages_.isEmpty());
    QCOMPARE(NoticesShown().size(), 1);
    CloseNotices();

    // Three rows filed into A.
    selectRows(list, 0, 2);
    pickFolder(Q("A"));
    QVERIFY(runListCommand(*w, Q("收藏这条信息(&F)")));
    QCOMPARE(Cominfo("SELECT favid FROM cominfo ORDER BY id"), L({"1", "1", "1", "0", "0"}));
    QCOMPARE(list->model()->rowCount(), 5);  // an engine's list keeps its rows

    // Selecting A shows its three records on the page "客户信息", the first row selected.
    QVERIFY(click(w.get(), Q("客户管理")));
    ClickItem(w->favourites().view(), Find(w->favourites().model(), Q("A")));
    w->records().waitForPage();
    QCOMPARE(w->records().folderId(), 1);
    QCOMPARE(list->model()->rowCount(), 3);
    QCOMPARE(w->pages()->tabText(w->pages()->currentIndex()), Q("客户信息"));
    QCOMPARE(list->selectionModel()->selectedRows().size(), 1);
    QCOMPARE(list->selectionModel()->selectedRows().first().row(), 0);

    QLabel* pagerLabel = w->findChild<PagerBar*>()->label();
    QCOMPARE(w->statusPanel(0)->text(), Q("共找到 [3] 条记录"));

    // Moving the second record to B: its row leaves A's list, and the count follows.
    ClickItem(list, list->model()->index(1, 1));
    pickFolder(Q("B"));
    QVERIFY(runListCommand(*w, Q("移动该信息到...")));
    w->records().waitForPage();  // the folder is read again
    QCOMPARE(list->model()->rowCount(), 2);
    QCOMPARE(w->statusPanel(0)->text(), Q("共找到 [2] 条记录"));
    QCOMPARE(w->records().recordCount(), 2);
    QCOMPARE(Cominfo("SELECT id FROM cominfo WHERE favid=2"), L({"2"}));
    ClickItem(w->favourites().view(), Find(w->favourites().model(), Q("B")));
    w->records().waitForPage();
    QCOMPARE(list->model()->rowCount(), 1);
    QCOMPARE(list->model()->index(0, 1).data().toString(), Q("r2"));
    QCOMPARE(pagerLabel->text(), Q("第 1/1 页"));

    // Removing from the favourites: asked, taken out of the list, the record stays stored; the
    // folder left empty counts no record and no page.
    messages_.clear();
    ClickItem(list, list->model()->index(0, 1));
    QVERIFY(runListCommand(*w, Q("从收藏夹中删除(&D)")));
    QCOMPARE(texts(), L({"确定要从收藏夹中删除吗？"}));
    w->records().waitForPage();
    QCOMPARE(list->model()->rowCount(), 0);
    QCOMPARE(w->statusPanel(0)->text(), Q("共找到 [0] 条记录"));
    QCOMPARE(pagerLabel->text(), Q("第 0/0 页"));
    QCOMPARE(Cominfo("SELECT favid FROM cominfo WHERE id=2"), L({"0"}));
    QCOMPARE(Cominfo("SELECT COUNT(*) FROM cominfo"), L({"5"}));
    // Nothing selected: "该数据还未收藏!" in a sliding hint.
    messages_.clear();
    QVERIFY(runListCommand(*w, Q("从收藏夹中删除(&D)")));
    QCOMPARE(texts(), L({"确定要从收藏夹中删除吗？"}));
    QCOMPARE(NoticesShown(), L({"1|该数据还未收藏!"}));

    // Taken out of the favourites while an engine's records are shown: the row goes, the engine
    // still holds the record.
    QVERIFY(click(w.get(), Q("企业名录搜索")));
    QVERIFY(w->tree().selectNode(w->tree().model()->findNode(9000, kSortRegion)));
    ClickItem(engines, engines->model()->index(0, EngineListModel::kColName));
    w->records().waitForPage();
    QCOMPARE(list->model()->rowCount(), 5);
    ClickItem(list, list->model()->index(0, 1));
    QVERIFY(runListCommand(*w, Q("从收藏夹中删除(&D)")));
    QCOMPARE(list->model()->rowCount(), 4);
    QCOMPARE(Cominfo("SELECT favid FROM cominfo WHERE id=1"), L({"0"}));
}

void RecordCleanUiTest::folderDialogChecksAndDeletionRules() {
    SaveNamed({{"r1", 9001}, {"r2", 9001}});
    auto w = openWindow();
    QVERIFY(w);
    QVERIFY(click(w.get(), Q("客户管理")));
    newFolder(*w, Q("A"));
    // A is selected: the next folder goes under it.
    newFolder(*w, Q("A1"));
    QCOMPARE(Cominfo("SELECT parentid FROM fav WHERE name='A1'"), L({"1"}));
    QVERIFY(app().store().favourites().fileRecords({1}, 1).ok());

    // The dialog's checks keep it open with the focus on the field.
    QString focus;
    WhenModal<TfrmFavSort>([&focus](TfrmFavSort* d) {
        QCOMPARE(d->dxedtSJFL->text(), Q("A1"));
        Type(d->dxedtName, Q("   "));
        QTest::mouseClick(d->btnOK, Qt::LeftButton);
        // The dialog's own focus child: the window may not be active yet on a busy machine.
        focus = d->focusWidget() ? d->focusWidget()->objectName() : QString();
    });
    QVERIFY(runMenuCommand(*w, Q("新建分类(&N)")));
    QCOMPARE(texts().value(0), Q("名称不能为空"));
    QCOMPARE(focus, Q("dxedtName"));

    // "修改分类(&M)" renames.
    WhenModal<TfrmFavSort>([](TfrmFavSort* d) {
        QCOMPARE(d->dxedtSJFL->text(), Q("A"));
        QCOMPARE(d->dxedtName->text(), Q("A1"));
        d->dxedtName->selectAll();
        Type(d->dxedtName, Q("甲一"));
        QTest::mouseClick(d->btnOK, Qt::LeftButton);
    });
    QVERIFY(runMenuCommand(*w, Q("修改分类(&M)")));
    QCOMPARE(Cominfo("SELECT name FROM fav WHERE id=2"), L({"甲一"}));
    QVERIFY(Find(w->favourites().model(), Q("甲一")).isValid());

    // A folder holding a folder is the system's.
    messages_.clear();
    ClickItem(w->favourites().view(), Find(w->favourites().model(), Q("A")));
    QVERIFY(runMenuCommand(*w, Q("删除分类(&D)")));
    QCOMPARE(texts(), L({"该分类为系统分类，不能删除"}));
    // Its subfolder goes after the question, and then A may go too, with its record.
    messages_.clear();
    ClickItem(w->favourites().view(), Find(w->favourites().model(), Q("甲一")));
    QVERIFY(runMenuCommand(*w, Q("删除分类(&D)")));
    QCOMPARE(texts(), L({"删除分类将删除该分类下的所有公司信息, 您确定要删除吗？"}));
    ClickItem(w->favourites().view(), Find(w->favourites().model(), Q("A")));
    QVERIFY(runMenuCommand(*w, Q("删除分类(&D)")));
    QCOMPARE(Cominfo("SELECT COUNT(*) FROM fav"), L({"0"}));
    QCOMPARE(Cominfo("SELECT name FROM cominfo"), L({"r2"}));
    QCOMPARE(w->favourites().model()->rowCount(), 0);
}

void RecordCleanUiTest::foldersMoveUnderAnotherOrToTheTop() {
    auto w = openWindow();
    QVERIFY(w);
    QVERIFY(click(w.get(), Q("客户管理")));
    newFolder(*w, Q("A"));
    newFolder(*w, Q("A1"));
    QTreeView* tree = w->favourites().view();
    QAction* move = w->favourites().moveFolderAction();
    QVERIFY(tree->actions().contains(move));
    // A1 to the top level: the picker offers "收藏夹" and every folder but A1.
    QStringList offered;
    WhenModal<TfrmFavPicker>([&offered](TfrmFavPicker* d) {
        for (QModelIndex i = d->trvFav->model()->index(0, 0); i.isValid(); i = d->trvFav->indexBelow(i))
            offered << i.data().toString();
        ClickItem(d->trvFav, Find(d->trvFav->model(), Q("收藏夹")));
        QTest::mouseClick(d->btnOK, Qt::LeftButton);
    });
    move->trigger();
    QCOMPARE(offered, L({"收藏夹", "A"}));
    QCOMPARE(Cominfo("SELECT name || '|' || parentid FROM fav ORDER BY id"), L({"A|0", "A1|0"}));
    QCOMPARE(w->favourites().model()->rowCount(), 2);
    // A under A1 (a folder read before its parent stays under it).
    ClickItem(tree, Find(w->favourites().model(), Q("A")));
    WhenModal<TfrmFavPicker>([](TfrmFavPicker* d) {
        ClickItem(d->trvFav, Find(d->trvFav->model(), Q("A1")));
        QTest::mouseClick(d->btnOK, Qt::LeftButton);
    });
    move->trigger();
    QCOMPARE(Cominfo("SELECT parentid FROM fav WHERE name='A'"), L({"2"}));
    QCOMPARE(w->favourites().model()->rowCount(), 1);
    QCOMPARE(Find(w->favourites().model(), Q("A")).parent().data().toString(), Q("A1"));
}

void RecordCleanUiTest::toolsOpenOnTheWindowsSelection() {
    SaveNamed({{"x", 9001}, {"x", 9001}, {"y", 9001}});
    auto w = openWindow();
    QVERIFY(w);
    QVERIFY(w->tree().selectNode(w->tree().model()->findNode(9000, kSortRegion)));
    QTableView* engines = categoryListView(*w);
    QVERIFY(engines);
    ClickItem(engines, engines->model()->index(0, EngineListModel::kColName));
    w->records().waitForPage();
    QCOMPARE(w->records().recordCount(), 3);

    // The Tools menu's filter: the selected engine and region can be chosen; the list follows.
    QAction* filter = nullptr;
    for (QAction* menu : w->menuBar()->actions())
        for (QAction* a : menu->menu() ? menu->menu()->actions() : QList<QAction*>{})
            if (a->text() == Q("过滤重复数据(&S)"))
                filter = a;
    QVERIFY(filter);
    bool engineOffered = false, categoryOffered = false;
    WhenModal<TfrmDuplicate>([&](TfrmDuplicate* d) {
        engineOffered = d->rbEngine->isEnabled();
        categoryOffered = d->rbCategory->isEnabled();
        ClickItem(d->lstField, Find(d->lstField->model(), Q("公司名称")));
        QTest::mouseClick(d->rbEngine, Qt::LeftButton);
        QTest::mouseClick(d->btnNext, Qt::LeftButton);
        QTest::mouseClick(d->btnNext, Qt::LeftButton);
    });
    filter->trigger();
    w->records().waitForPage();
    QVERIFY(engineOffered);
    QVERIFY(categoryOffered);
    QCOMPARE(w->records().recordCount(), 2);

    // On the keyword page the formatting's "当前分类" is the keyword engines; the filter has none.
    QTest::mouseClick(w->pages()->tabBar(), Qt::LeftButton, {},
                      w->pages()->tabBar()->tabRect(TfrmMain::kKeywordTab).center());
    QCOMPARE(w->pages()->currentIndex(), TfrmMain::kKeywordTab);
    WhenModal<TfrmFormat>([&](TfrmFormat* d) { categoryOffered = d->rbCategory->isEnabled(); });
    w->recordTools().formatAction()->trigger();
    QVERIFY(categoryOffered);
    WhenModal<TfrmDuplicate>([&](TfrmDuplicate* d) { categoryOffered = d->rbCategory->isEnabled(); });
    w->recordTools().filterAction()->trigger();
    QVERIFY(!categoryOffered);
}

}  // namespace torvane

QTEST_MAIN(torvane::RecordCleanUiTest)
#include "recordclean_ui_test.moc"
