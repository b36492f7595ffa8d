// EngineEditor "引擎管理": the engine editor, for a new engine or an existing one. Its tabs "引擎"
// (the engine's columns), "采集模板设定" (one cutting template per company field) and "匹配测试"
// (the templates tried on a page), and the commands "自动设置所有对应", "确定(&O)", "取消(&C)" and
// "帮助(&H)"; "批量设置" opens the URL list dialog, "网站登录" the cookie dialog and, in debug mode,
// "复制" the template copy dialog; "向导(&X)", shown when the opener hands in the template wizard
// (setWizard), fills the list-page addresses and the templates from one list page. The rules it follows are
// those of authoring/engineform.h, authoring/templateproposal.h and authoring/templatetest.h; pages are
// fetched off the window thread, so the dialog stays responsive while a site answers.
#pragma once

#include <QDialog>
#include <QFutureWatcher>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "authoring/engineform.h"
#include "authoring/templateproposal.h"
#include "authoring/templatetest.h"
#include "store/appcontext.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTableWidget;

namespace torvane {

class BrowserSession;

class EngineEditor : public QDialog {
    Q_OBJECT
public:
    // What the main window opens the editor for.
    struct Opening {
        bool newEngine = true;
        EnginePage page = EnginePage::Category;
        // New engine: the category of the selected node (industry id in hy, region id in dq).
        int hy = 0;
        int dq = 0;
        // Edited engine.
        int engineId = 0;
    };
    // Tab indexes.
    static constexpr int kEngineTab = 0, kTemplateTab = 1, kTestTab = 2;

    // context outlives the dialog. The engine (or the field captions) is read at once; when that
    // fails, loadError() says why and the dialog is not to be shown.
    EngineEditor(AppContext& context, const Opening& opening, QWidget* parent = nullptr);
    ~EngineEditor() override;

    QString loadError() const { return loadError_; }

    // Shows "复制" and "全清" of the template tab (the main window's debug mode).
    void setDebugMode(bool on);
    // The browser session the cookie dialog uses (created on first use by the caller).
    void setBrowserSession(std::function<BrowserSession*()> session) { session_ = std::move(session); }
    // What "向导(&X)" runs; the button is shown only when one is set. The wizard hands its results
    // back through applyWizardResults.
    void setWizard(std::function<void(EngineEditor&)> wizard);
    // Writes what the template wizard found into "企业列表模板：", "企业页面模板：", "页面数量：" and the
    // template of each row of the template list (templates[i] into row i). A result it did not find
    // (empty, or no page count) leaves its field as it is: the wizard never empties a working engine.
    void applyWizardResults(const QString& listUrl, const QString& listTemplate, std::optional<int> pageCount,
                            const std::vector<QString>& templates);

    // What the controls hold now.
    EngineForm form() const;
    // After "确定": the id of the stored engine and the page it was stored for.
    int storedId() const { return storedId_; }
    EnginePage storedPage() const { return storedPage_; }
    // The template copy changed other engines' rows: the main window reloads its lists.
    bool otherEnginesChanged() const { return otherEnginesChanged_; }
    // True while pages are being fetched for the automatic setting or the match test.
    bool busy() const;

    // Closing the editor, however it is closed, cancels an automatic setting that is under way.
    void done(int result) override;

signals:
    // The automatic setting or the match test has finished (tests wait for it).
    void fetchFinished();

private:
    void buildEngineTab(QWidget* page);
    void buildTemplateTab(QWidget* page);
    void buildTestTab(QWidget* page);
    void showForm(const EngineForm& form);
    void chooseKind(int kind);
    void showCookie(const QString& cookie);
    void setTemplateText(int row, const QString& text);
    void selectTemplateRow(int row);
    void refreshTestList();
    void accept() override;
    void focusField(QWidget* field);
    void autoSet();
    void autoSetDone();
    void cancelAutoSet();
    void runMatchTest();
    void matchTestDone();
    void openUrlList();
    void openCookies();
    void openTemplateCopy();
    void openHelp();
    void setBusy(bool busy);

    AppContext& app_;
    Opening opening_;
    std::optional<EngineDefinition> stored_;
    // The form as shown when a stored engine was opened: the checks on "确定" look at what changed.
    std::optional<EngineForm> opened_;
    std::vector<TemplateRow> rows_;
    QString loadError_;
    std::function<BrowserSession*()> session_;
    std::function<void(EngineEditor&)> wizard_;
    int storedId_ = 0;
    EnginePage storedPage_ = EnginePage::Category;
    bool otherEnginesChanged_ = false;
    int currentRow_ = -1;
    int memoLimit_ = kTemplateLimit;

    QTabWidget* tabs_ = nullptr;
    QRadioButton* rbCategory_ = nullptr;
    QRadioButton* rbKeyword_ = nullptr;
    QLineEdit* edtName_ = nullptr;
    QComboBox* cblBM_ = nullptr;
    QLineEdit* edtNote_ = nullptr;
    QLineEdit* edtIndex_ = nullptr;
    QLineEdit* edtStartUrl_ = nullptr;
    QLineEdit* edtXXURL_ = nullptr;
    QLabel* lblPages_ = nullptr;
    QLineEdit* edtPagecount_ = nullptr;
    QLineEdit* edtPageCS_ = nullptr;
    QLineEdit* edtStart_ = nullptr;
    QCheckBox* chkReferer_ = nullptr;
    QCheckBox* chkPageNoReferer_ = nullptr;
    QPlainTextEdit* edtCookie_ = nullptr;
    QTableWidget* lstCom_ = nullptr;
    QPlainTextEdit* mmoComTemplate_ = nullptr;
    QPushButton* btnCopy_ = nullptr;
    QPushButton* btnClearAll_ = nullptr;
    QLineEdit* edtUrl_ = nullptr;
    QPushButton* btnTest_ = nullptr;
    QTableWidget* lsvTest_ = nullptr;
    QPlainTextEdit* mmoResult_ = nullptr;
    QPushButton* btnAuto_ = nullptr;
    QPushButton* btnWizard_ = nullptr;

    QFutureWatcher<AutoSetRun>* autoSetWatcher_ = nullptr;
    std::shared_ptr<std::atomic<bool>> autoSetCancel_;
    QFutureWatcher<MatchTestRun>* testWatcher_ = nullptr;
};

}  // namespace torvane
