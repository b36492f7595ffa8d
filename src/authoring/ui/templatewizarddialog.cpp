#include "authoring/ui/templatewizarddialog.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

#include "authoring/engineform.h"
#include "authoring/templateproposal.h"
#include "authoring/ui/engineeditor.h"
#include "widgets/buttons.h"
#include "widgets/messagebox.h"

namespace torvane {

TfrmInput::TfrmInput(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmInput"));
    setWindowTitle(QStringLiteral("手工输入"));
    edtPageUrl_ = new QLineEdit;
    edtPageUrl_->setObjectName(QStringLiteral("edtPageUrl"));
    auto* btnOk = CommandButton(QStringLiteral("确定(&O)"), "btnOk");
    auto* btnCancel = CommandButton(QStringLiteral("取消(&C)"), "btnCancel");
    btnOk->setDefault(true);
    connect(btnOk, &QPushButton::clicked, this, &TfrmInput::accept);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmInput::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("请输入网站分类页面\"下一页\"的网址：")));
    layout->addWidget(edtPageUrl_);
    layout->addLayout(buttons);
    resize(460, 120);
    edtPageUrl_->setFocus();
}

QString TfrmInput::url() const {
    return edtPageUrl_->text().trimmed();
}

void TfrmInput::accept() {
    if (url().isEmpty()) {
        ShowInfo(this, QStringLiteral("网址不能为空，请重新输入"));
        edtPageUrl_->setFocus();
        return;
    }
    QDialog::accept();
}

template <typename Download>
auto TemplateWizardDialog::Cancellable(Download download) {
    // Once cancelled a download brings nothing, not even what arrived before the cancel: the run
    // then ends at its next step.
    return [this, download = std::move(download)](const std::string& url, auto... more) {
        if (cancel_->load())
            return std::string();
        post([this] { progress_->setVisible(true); });
        std::string page = download(url, more...);
        post([this] { progress_->setVisible(false); });
        return cancel_->load() ? std::string() : page;
    };
}

TemplateWizardDialog::TemplateWizardDialog(WizardKeywords keywords, FetchOptions options,
                                           std::string maxPageRules, QWidget* parent)
    : QDialog(parent), cancel_(std::make_shared<std::atomic<bool>>(false)) {
    setObjectName(QStringLiteral("frmTaskGuid"));
    setWindowTitle(QStringLiteral("添加引擎向导"));

    options.cancel = cancel_;
    WizardServices services = NetworkWizardServices(
        options, [this] { return askNextPageUrl(); },
        [this](const WizardLogLine& line) {
            post([this, text = QString::fromStdString(WizardLogText(line))] {
                mmoLog_->appendPlainText(text);
            });
        });
    services.downloadPage = Cancellable(std::move(services.downloadPage));
    services.socketDownloadPage = Cancellable(std::move(services.socketDownloadPage));
    wizard_ =
        std::make_unique<TemplateWizard>(std::move(keywords), std::move(services), std::move(maxPageRules));

    edtUrl_ = new QLineEdit;
    edtUrl_->setObjectName(QStringLiteral("edtUrl"));
    btnBrowser_ = CommandButton(QStringLiteral("浏览"), "btnBrowser");
    connect(btnBrowser_, &QPushButton::clicked, this, &TemplateWizardDialog::browse);
    connect(edtUrl_, &QLineEdit::returnPressed, this, &TemplateWizardDialog::browse);
    auto* urlRow = new QHBoxLayout;
    urlRow->addWidget(new QLabel(QStringLiteral("网址：")));
    urlRow->addWidget(edtUrl_, 1);
    urlRow->addWidget(btnBrowser_);

    mmoLog_ = new QPlainTextEdit;
    mmoLog_->setObjectName(QStringLiteral("mmoLog"));
    mmoLog_->setReadOnly(true);
    progress_ = new QProgressBar;
    progress_->setObjectName(QStringLiteral("ProgressBar1"));
    progress_->setRange(0, 0);  // a download gives no measure: the bar shows it runs
    progress_->setTextVisible(false);
    progress_->setVisible(false);

    chkDebug_ = new QCheckBox(QStringLiteral("调试模式"));
    chkDebug_->setObjectName(QStringLiteral("CheckBox1"));
    chkReferer_ = new QCheckBox(QStringLiteral("启用Referer支持"));
    chkReferer_->setObjectName(QStringLiteral("CheckBox2"));
    btnOk_ = CommandButton(QStringLiteral("确定(&C)"), "btnOk");
    connect(btnOk_, &QPushButton::clicked, this, &TemplateWizardDialog::accept);
    auto* foot = new QHBoxLayout;
    foot->addWidget(chkDebug_);
    foot->addWidget(chkReferer_);
    foot->addStretch();
    foot->addWidget(btnOk_);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(urlRow);
    layout->addWidget(mmoLog_, 1);
    layout->addWidget(progress_);
    layout->addLayout(foot);
    resize(620, 420);
    edtUrl_->setFocus();
}

TemplateWizardDialog::~TemplateWizardDialog() {
    stopBrowse();
}

void TemplateWizardDialog::post(std::function<void()> call) {
    QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
}

std::optional<std::string> TemplateWizardDialog::askNextPageUrl() {
    std::optional<std::string> answer;
    QMetaObject::invokeMethod(
        this,
        [this, &answer] {
            if (cancel_->load())
                return;
            TfrmInput input(this);
            if (input.exec() == QDialog::Accepted)
                answer = input.url().toStdString();
        },
        Qt::BlockingQueuedConnection);
    if (cancel_->load())
        return std::nullopt;
    return answer;
}

void TemplateWizardDialog::browse() {
    if (running())
        return;
    const QString address = edtUrl_->text().trimmed();
    if (address.isEmpty()) {
        ShowWarning(this, QString::fromUtf8(kWizardNoAddress));
        edtUrl_->setFocus();
        return;
    }
    mmoLog_->clear();
    btnBrowser_->setEnabled(false);
    btnOk_->setEnabled(false);
    setCursor(Qt::WaitCursor);
    const WizardOptions options{.debugMode = chkDebug_->isChecked(),
                                .refererSupport = chkReferer_->isChecked()};
    worker_ = std::thread([this, address = address.toStdString(), options] {
        wizard_->Browse(address, options);
        post([this] { finishBrowse(); });
    });
}

void TemplateWizardDialog::finishBrowse() {
    if (!worker_.joinable())
        return;
    worker_.join();
    progress_->setVisible(false);
    btnBrowser_->setEnabled(true);
    btnOk_->setEnabled(true);
    unsetCursor();
    emit browseFinished();
}

void TemplateWizardDialog::stopBrowse() {
    if (!running())
        return;
    cancel_->store(true);
    // The run may be waiting for this thread ("手工输入"), which answers at once once cancelled; the
    // run's end arrives as a posted call that joins it.
    while (running())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::ExcludeUserInputEvents);
    cancel_->store(false);
}

void TemplateWizardDialog::reject() {
    stopBrowse();
    QDialog::reject();
}

QString TemplateWizardDialog::listUrlTemplate() const {
    return QString::fromStdString(wizard_->listUrlTemplate());
}

QString TemplateWizardDialog::listTemplate() const {
    return QString::fromStdString(wizard_->listTemplate());
}

std::optional<int> TemplateWizardDialog::pageCount() const {
    return wizard_->pageCount();
}

std::vector<QString> TemplateWizardDialog::fieldTemplates() const {
    std::vector<QString> templates;
    for (const std::string& t : wizard_->fieldTemplates())
        templates.push_back(QString::fromStdString(t));
    return templates;
}

void RunTemplateWizard(AppContext& context, EngineEditor& editor) {
    const Result<std::vector<FieldCaptionRow>> captions = context.store().engines().fieldCaptions();
    if (!captions) {
        ShowWarning(&editor, QStringLiteral("字段读取失败：%1").arg(captions.status().message()));
        return;
    }
    // The field rows are the editor's (its templates go back by row); the other lists come from the
    // store's rows.
    std::vector<FieldCaptionRow> lists;
    for (const FieldCaptionRow& row : *captions)
        if (row.tableName != QLatin1String("cominfo"))
            lists.push_back(row);
    Result<WizardKeywords> keywords = WizardKeywordsFromCaptions(lists);
    if (!keywords) {
        ShowWarning(&editor, QStringLiteral("字段读取失败：%1").arg(keywords.status().message()));
        return;
    }
    for (const TemplateRow& row : editor.form().templates)
        keywords->fieldRows.push_back({row.field, SplitKeywordList(row.keywords.toStdString())});

    Result<std::string> maxPageRules = ReadPageCountRules(context);
    if (!maxPageRules) {
        ShowWarning(&editor, QStringLiteral("参数读取失败：%1").arg(maxPageRules.status().message()));
        return;
    }

    const FetchOptions options = CrawlFetchOptions(
        context.settings().searchTimeOut, context.settings().maxPageMB, context.dataFolder().toStdString());
    TemplateWizardDialog wizard(std::move(*keywords), options, std::move(*maxPageRules), &editor);
    if (wizard.exec() == QDialog::Accepted)
        editor.applyWizardResults(wizard.listUrlTemplate(), wizard.listTemplate(), wizard.pageCount(),
                                  wizard.fieldTemplates());
}

}  // namespace torvane
