// The interface speaks Chinese, driven as a user would: a window showing a file error gives the
// system's reason in Chinese with the original in brackets, the engine editor shows the expression
// evaluator's message in Chinese, and the file dialog's own texts (the type of a folder, its
// captions, the dates) are Chinese.
#include <QAbstractItemView>
#include <QAbstractProxyModel>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>

#include <memory>

#include "authoring/ui/engineeditor.h"
#include "shell/ui/mainwindow.h"
#include "store/sqlite/compact.h"
#include "support/test_context.h"
#include "support/widget_driver.h"
#include "widgets/filedialog.h"
#include "widgets/messagebox.h"
#include "widgets/translations.h"

namespace torvane {
namespace {

QString Q(const char* s) {
    return QString::fromUtf8(s);
}

// True when the text holds a Latin letter outside brackets "（…）" (the originals a Chinese reason
// carries): English where a user reads Chinese.
bool HasEnglishOutsideBrackets(const QString& text) {
    int depth = 0;
    for (const QChar c : text) {
        if (c == QChar(0xFF08))
            ++depth;
        else if (c == QChar(0xFF09))
            --depth;
        else if (depth == 0 && c.unicode() < 128 && c.isLetter())
            return true;
    }
    return false;
}

}  // namespace

class ChineseUiTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // As the programs do: Qt's own texts in Chinese.
        QVERIFY(InstallQtTranslations());
    }
    void init() {
        folder_ = std::make_unique<testing::TestFolder>();
        QVERIFY(folder_->installed());
        QVERIFY2(folder_->open(), qPrintable(folder_->lastStartup().message));
        messages_.clear();
        SetMessageBoxHook([this](MessageKind, const QString& text) {
            messages_ << text;
            return true;
        });
    }
    void cleanup() {
        sqlite::SetCompactFailureForTest(sqlite::CompactStep::None);
        SetMessageBoxHook({});
        folder_.reset();
    }

    // The compaction's copy cannot replace the file (an input/output error of the system): the
    // message names the file and says why in Chinese, the system's words in brackets.
    void aFileErrorIsSaidInChinese() {
        TfrmMain w(folder_->app());
        w.resize(1000, 700);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        sqlite::SetCompactFailureForTest(sqlite::CompactStep::Rename);
        QVERIFY(chooseMenuCommand(w, Q("工具(&T)"), Q("压缩数据库(&C)")));
        QCOMPARE(messages_.size(), 2);
        const QString shown = messages_[1];
        QVERIFY2(shown.startsWith(Q("数据库压缩失败：") + folder_->companyFile()), qPrintable(shown));
        QVERIFY2(shown.endsWith(Q("压缩后的副本未能替换原文件：磁盘读写错误（Input/output error）")),
                 qPrintable(shown));
        // After the file's name, no English outside the brackets.
        const QString reason = shown.mid(Q("数据库压缩失败：").size() + folder_->companyFile().size());
        QVERIFY2(!HasEnglishOutsideBrackets(reason), qPrintable(shown));
    }

    // A list address whose expression does not compute: the engine editor says why in Chinese.
    void theEvaluatorsMessageIsChineseInTheEditor() {
        EngineEditor::Opening opening;
        opening.newEngine = true;
        opening.page = EnginePage::Category;
        opening.dq = 9000;
        EngineEditor editor(folder_->app(), opening);
        QVERIFY(editor.loadError().isEmpty());
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        testing::TypeInto(testing::Child<QLineEdit>(&editor, "edtStartUrl"),
                          QStringLiteral("http://127.0.0.1:1/list_<(PAGENUM)+>.html"));
        testing::TypeInto(testing::Child<QLineEdit>(&editor, "edtXXURL"), QStringLiteral("show_(\\d+).html"));
        QSignalSpy finished(&editor, &EngineEditor::fetchFinished);
        QVERIFY(testing::ClickButton(&editor, Q("自动设置所有对应")));
        QVERIFY(finished.count() > 0 || finished.wait(20000));
        QCOMPARE(messages_,
                 QStringList{Q("企业列表模板中的表达式无法计算：表达式末尾缺少运算数（第 3 个字符处）")});
    }

    // Qt's own file dialog: a folder's type, the captions and the dates are Chinese.
    void theFileDialogsTextsAreChinese() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
        QFile file(dir.filePath(QStringLiteral("a.zzq")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write("x") == 1);
        file.close();

        QStringList headers;
        QString folderType, fileType, modified;
        testing::WhenModal<QFileDialog>([&](QFileDialog* d) {
            auto* model = d->findChild<QFileSystemModel*>();
            auto* view = d->findChild<QTreeView*>(QStringLiteral("treeView"));
            if (!model || !view)
                return;
            const bool listed = QTest::qWaitFor([&] {
                const QModelIndex sub = model->index(dir.filePath(QStringLiteral("sub")));
                return sub.isValid() && !model->data(sub.siblingAtColumn(2)).toString().isEmpty();
            });
            if (!listed)
                return;
            for (int c = 0; c < 4; ++c)
                headers << model->headerData(c, Qt::Horizontal).toString();
            const QModelIndex sub = model->index(dir.filePath(QStringLiteral("sub")));
            folderType = model->data(sub.siblingAtColumn(2)).toString();
            // As the dialog's list shows it.
            QModelIndex shown = model->index(dir.filePath(QStringLiteral("a.zzq")));
            if (QAbstractProxyModel* proxy = d->proxyModel())
                shown = proxy->mapFromSource(shown);
            fileType = view->model()->data(shown.siblingAtColumn(2)).toString();
            modified = view->model()->data(shown.siblingAtColumn(3)).toString();
        });
        FileDialogRequest request;
        request.caption = Q("导出");
        request.filters = {Q("所有文件(*)")};
        request.proposedName = dir.filePath(QStringLiteral("b.zzq"));
        QVERIFY(GetSaveFileName(nullptr, request).isEmpty());  // cancelled

        // Qt's own words for its captions: Chinese, no Latin letter.
        QCOMPARE(headers.size(), 4);
        for (const QString& header : headers)
            QVERIFY2(!header.isEmpty() && !HasEnglishOutsideBrackets(header), qPrintable(headers.join(u'|')));
        QCOMPARE(folderType, Q("文件夹"));
        // A file's type as the system's type names give it, in Chinese.
        QVERIFY2(!fileType.isEmpty() && !HasEnglishOutsideBrackets(fileType), qPrintable(fileType));
        const QDateTime written = QFileInfo(file).lastModified();
        QCOMPARE(modified, QLocale(QLocale::Chinese, QLocale::China).toString(written, QLocale::ShortFormat));
    }

private:
    static bool chooseMenuCommand(QMainWindow& w, const QString& menuTitle, const QString& text) {
        QMenuBar* bar = w.menuBar();
        for (QAction* title : bar->actions()) {
            QMenu* menu = title->menu();
            if (title->text() != menuTitle || !menu)
                continue;
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(title).center());
            if (!QTest::qWaitFor([menu] { return menu->isVisible(); }))
                return false;
            for (QAction* a : menu->actions())
                if (a->text() == text) {
                    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
                    return true;
                }
            menu->close();
        }
        return false;
    }

    std::unique_ptr<testing::TestFolder> folder_;
    QStringList messages_;
};

}  // namespace torvane

QTEST_MAIN(torvane::ChineseUiTest)
#include "chinese_ui_test.moc"
