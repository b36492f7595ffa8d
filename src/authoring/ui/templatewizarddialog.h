// TemplateWizardDialog "添加引擎向导": the template wizard of authoring/wizard.h in a window, opened from the
// engine editor with "向导(&X)". "浏览" runs the wizard on a thread of its own, so the window stays
// responsive while the site answers: the log lines reach the memo in order, a progress bar runs
// during each download, "浏览" and "确定(&C)" wait for the run to end. Closing the window during a
// run cancels its downloads and waits for the thread before the window goes. TfrmInput "手工输入"
// asks for the address of list page 2 when the page shows none.
#pragma once

#include <QDialog>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "authoring/wizard.h"
#include "fetch/fetch.h"
#include "store/appcontext.h"

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace torvane {

class EngineEditor;

// "手工输入": one address, refused while it is empty.
class TfrmInput : public QDialog {
    Q_OBJECT
public:
    explicit TfrmInput(QWidget* parent = nullptr);
    // The typed address, trimmed.
    QString url() const;
    void accept() override;

private:
    QLineEdit* edtPageUrl_;
};

class TemplateWizardDialog : public QDialog {
    Q_OBJECT
public:
    // keywords.fieldRows are the editor's rows: fieldTemplates() has one entry per row. Pages are
    // fetched with options (their cancel flag is the window's own); maxPageRules is the setting
    // maxpagecs. Return in "网址：" starts "浏览".
    TemplateWizardDialog(WizardKeywords keywords, FetchOptions options, std::string maxPageRules = {},
                         QWidget* parent = nullptr);
    ~TemplateWizardDialog() override;

    // The results as they stand (empty before any analysis and after a run that proposed nothing);
    // read them when no run is going on.
    QString listUrlTemplate() const;
    QString listTemplate() const;
    std::optional<int> pageCount() const;
    std::vector<QString> fieldTemplates() const;
    bool running() const { return worker_.joinable(); }

    // Closing cancels a run and waits for it.
    void reject() override;

signals:
    // A run of "浏览" has ended (tests wait for it).
    void browseFinished();

private:
    void browse();
    void finishBrowse();
    void stopBrowse();
    void post(std::function<void()> call);
    // Called on the wizard's thread.
    std::optional<std::string> askNextPageUrl();
    template <typename Download>
    auto Cancellable(Download download);

    std::shared_ptr<std::atomic<bool>> cancel_;
    std::unique_ptr<TemplateWizard> wizard_;
    std::thread worker_;

    QLineEdit* edtUrl_;
    QPushButton* btnBrowser_;
    QPlainTextEdit* mmoLog_;
    QCheckBox* chkDebug_;
    QCheckBox* chkReferer_;
    QProgressBar* progress_;
    QPushButton* btnOk_;
};

// "向导(&X)" of the engine editor: the wizard on the editor's field rows; "确定(&C)" writes what it
// found into the editor and leaves every field it found nothing for as it is. A failed read of the
// keyword lists or of the setting maxpagecs is shown and opens nothing.
void RunTemplateWizard(AppContext& context, EngineEditor& editor);

}  // namespace torvane
