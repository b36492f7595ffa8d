/*
 * Edits one engine in a three-tab dialog: its settings, its field templates, and a test of those
 * templates against a page. An EngineForm carries the data: showForm spreads it over the widgets,
 * form() gathers it again, and accept checks and stores it. Templates live in rows_, which the
 * template list, the memo and the test list display. Automatic setting and the match test run on
 * worker threads with copies of the form, and their watchers bring the results back to the dialog.
 * The caller must look at the load error before running the dialog, and reads the stored id and
 * page after it closes.
 */
#include "authoring/ui/engineeditor.h"

#include <algorithm>
#include <limits>

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include "authoring/batchurls.h"
#include "authoring/templatetest.h"
#include "authoring/ui/browsersession.h"
#include "authoring/ui/sitelogindialog.h"
#include "authoring/ui/templatecopydialog.h"
#include "authoring/ui/urllistdialog.h"
#include "fetch/fetch.h"
#include "store/install.h"
#include "store/settings.h"
#include "util/log.h"
#include "widgets/buttons.h"
#include "widgets/messagebox.h"

namespace torvane {
namespace {

// Line breaks of templates are carriage return and line feed, as on the directory sites; the
// memo shows them as its own line breaks.
QString ShownTemplate(const QString& stored) {
    QString shown = stored;
    return shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
}
// Undoes ShownTemplate. Existing pairs are reduced to a line feed first; otherwise their line feed
// would be expanded again and give a doubled carriage return. For example "a\r\nb\nc" becomes
// "a\nb\nc" and then "a\r\nb\r\nc".
QString StoredTemplate(const QString& shown) {
    QString stored = shown;
    return stored.replace(QLatin1String("\r\n"), QLatin1String("\n"))
        .replace(QLatin1Char('\n'), QLatin1String("\r\n"));
}

// The validator limits what can be typed to whole numbers from 0 up. The field can still be left
// empty, which autoSetDone takes as free to fill.
QLineEdit* NumberEdit(const char* name) {
    auto* edit = new QLineEdit;
    edit->setObjectName(QString::fromLatin1(name));
    edit->setValidator(new QIntValidator(0, std::numeric_limits<int>::max(), edit));
    return edit;
}

QLineEdit* TextEdit(const char* name) {
    auto* edit = new QLineEdit;
    edit->setObjectName(QString::fromLatin1(name));
    return edit;
}

// A text put into a limited field is never cut: a stored text longer than the limit stays whole.
void SetLimitedText(QLineEdit* edit, const QString& text, int limit) {
    // The limit must be set before the text, because QLineEdit cuts a text to the limit in force.
    // With a limit of 20, a text of 35 characters raises it to 35 and a text of 5 leaves it at 20.
    edit->setMaxLength(std::max(limit, static_cast<int>(text.size())));
    edit->setText(text);
}

// Leaves out the editable flag, so table cells are changed by code only; templates are edited
// through the memo.
QTableWidgetItem* Cell(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}

}  // namespace

// A failed load is kept in loadError_ and the dialog is still built in full, so the object is
// valid to query and destroy. Loading comes first because the form shown further down needs rows_
// and stored_.
EngineEditor::EngineEditor(AppContext& context, const Opening& opening, QWidget* parent)
    : QDialog(parent), app_(context), opening_(opening) {
    setObjectName(QStringLiteral("frmTesk"));
    setWindowTitle(QStringLiteral("引擎管理"));
    EngineStore& store = app_.store().engines();
    const Result<std::vector<FieldCaptionRow>> captions = store.fieldCaptions();
    if (!captions) {
        loadError_ = QStringLiteral("字段读取失败：%1").arg(captions.status().message());
    } else {
        rows_ = TemplateRowsOf(*captions);
    }
    // Skipped when the captions failed, so the first error is the one reported. A read error and a
    // missing engine give different messages, and stored_ stays empty in both cases.
    if (loadError_.isEmpty() && !opening_.newEngine) {
        const Result<std::optional<EngineDefinition>> stored = store.loadDefinition(opening_.engineId);
        if (!stored)
            loadError_ = QStringLiteral("引擎读取失败：%1").arg(stored.status().message());
        else if (!*stored)
            loadError_ = QStringLiteral("引擎 %1 已不存在").arg(opening_.engineId);
        else
            stored_ = **stored;
    }

    tabs_ = new QTabWidget;
    tabs_->setObjectName(QStringLiteral("pgcTesk"));
    auto* enginePage = new QWidget;
    auto* templatePage = new QWidget;
    auto* testPage = new QWidget;
    buildEngineTab(enginePage);
    buildTemplateTab(templatePage);
    buildTestTab(testPage);
    tabs_->addTab(enginePage, QStringLiteral("引擎"));
    tabs_->addTab(templatePage, QStringLiteral("采集模板设定"));
    tabs_->addTab(testPage, QStringLiteral("匹配测试"));
    // The test list is a copy of rows_ that template changes do not update, so it is rebuilt on
    // entering the tab. This also clears earlier results.
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
        if (index == kTestTab)
            refreshTestList();
    });

    btnAuto_ = CommandButton(QStringLiteral("自动设置所有对应"), "btnAuto");
    btnWizard_ = CommandButton(QStringLiteral("向导(&X)"), "btnWizard");
    // Stays hidden until setWizard supplies something to run.
    btnWizard_->setVisible(false);
    auto* btnOk = CommandButton(QStringLiteral("确定(&O)"), "btnOk");
    auto* btnCancel = CommandButton(QStringLiteral("取消(&C)"), "btnCancel");
    auto* btnHelp = CommandButton(QStringLiteral("帮助(&H)"), "btnHelp");
    connect(btnAuto_, &QPushButton::clicked, this, &EngineEditor::autoSet);
    connect(btnWizard_, &QPushButton::clicked, this, [this] {
        if (wizard_)
            wizard_(*this);
    });
    connect(btnOk, &QPushButton::clicked, this, &EngineEditor::accept);
    connect(btnCancel, &QPushButton::clicked, this, &EngineEditor::reject);
    connect(btnHelp, &QPushButton::clicked, this, &EngineEditor::openHelp);
    auto* foot = new QHBoxLayout;
    foot->addWidget(btnAuto_);
    foot->addWidget(btnWizard_);
    foot->addStretch();
    foot->addWidget(btnOk);
    foot->addWidget(btnCancel);
    foot->addWidget(btnHelp);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs_);
    layout->addLayout(foot);
    resize(760, 560);

    // An opened engine fills the form from its definition; a new one, or one that failed to load,
    // starts from the defaults of the page.
    showForm(stored_ ? FormOfDefinition(*stored_, rows_) : NewEngineForm(opening_.page, rows_));
    // showForm does not touch the radio buttons, so the kind is set here, before form() reads it
    // below.
    chooseKind(opening_.page == EnginePage::Keyword ? 1 : 0);
    // The opening state is read back from the widgets, so accept later compares two forms gathered
    // in the same way. It stays empty for a new engine.
    if (stored_)
        opened_ = form();
    // A stored engine keeps its kind: the button of the other page is disabled. For a new engine
    // both stay enabled, and storedPage_ may then differ from the opening page.
    if (!opening_.newEngine)
        (opening_.page == EnginePage::Keyword ? rbCategory_ : rbKeyword_)->setEnabled(false);
    setDebugMode(false);
    tabs_->setCurrentIndex(kEngineTab);
    edtName_->setFocus();
}

// Covers an editor destroyed without passing through done; raising the flag a second time does no
// harm.
EngineEditor::~EngineEditor() {
    cancelAutoSet();
}

// QDialog's accept and reject both end here, so the confirm and cancel buttons, the Escape key and
// closing the window all cancel a running automatic setting.
void EngineEditor::done(int result) {
    cancelAutoSet();
    QDialog::done(result);
}

// Only raises the flag and does not wait. The worker shares ownership of it, so it can still read
// the flag after the editor is gone. Before the first run there is no flag.
void EngineEditor::cancelAutoSet() {
    if (autoSetCancel_)
        autoSetCancel_->store(true);
}

void EngineEditor::buildEngineTab(QWidget* page) {
    rbCategory_ = new QRadioButton(QStringLiteral("按分类搜索"));
    rbCategory_->setObjectName(QStringLiteral("rbCategory"));
    rbKeyword_ = new QRadioButton(QStringLiteral("按关键字搜索"));
    rbKeyword_->setObjectName(QStringLiteral("rbKeyword"));
    // The clicked signal comes from the user only, so the setChecked call in chooseKind does not
    // lead back here.
    connect(rbCategory_, &QRadioButton::clicked, this, [this] { chooseKind(0); });
    connect(rbKeyword_, &QRadioButton::clicked, this, [this] { chooseKind(1); });
    auto* kinds = new QHBoxLayout;
    kinds->addWidget(rbCategory_);
    kinds->addWidget(rbKeyword_);
    kinds->addStretch();

    edtName_ = TextEdit("edtName");
    cblBM_ = new QComboBox;
    cblBM_->setObjectName(QStringLiteral("cblBM"));
    // The order of the choices matters: form.encoding is the index in this box, both when shown
    // and when read.
    for (const QString& choice : EncodingChoices())
        cblBM_->addItem(choice);
    edtNote_ = TextEdit("edtNote");
    edtIndex_ = TextEdit("edtIndex");
    edtStartUrl_ = TextEdit("edtStartUrl");
    auto* btnBatch = CommandButton(QStringLiteral("批量设置"), "btnBatchUrl");
    connect(btnBatch, &QPushButton::clicked, this, &EngineEditor::openUrlList);
    auto* startUrlRow = new QHBoxLayout;
    startUrlRow->addWidget(edtStartUrl_, 1);
    startUrlRow->addWidget(btnBatch);
    edtXXURL_ = TextEdit("edtXXURL");

    // Both page fields share this row; chooseKind shows one of them and words the label to match.
    lblPages_ = new QLabel(QStringLiteral("页面数量："));
    edtPagecount_ = NumberEdit("edtPagecount");
    edtPageCS_ = TextEdit("edtPageCS");
    auto* pagesRow = new QHBoxLayout;
    pagesRow->addWidget(edtPagecount_, 1);
    pagesRow->addWidget(edtPageCS_, 1);
    edtStart_ = NumberEdit("edtStart");

    chkReferer_ = new QCheckBox(QStringLiteral("启用Referer支持"));
    chkReferer_->setObjectName(QStringLiteral("chkReferer"));
    chkPageNoReferer_ = new QCheckBox(QStringLiteral("页面不启用"));
    chkPageNoReferer_->setObjectName(QStringLiteral("chkPageNoReferer"));
    auto* refererRow = new QHBoxLayout;
    refererRow->addWidget(chkReferer_);
    refererRow->addWidget(chkPageNoReferer_);
    refererRow->addStretch();

    edtCookie_ = new QPlainTextEdit;
    edtCookie_->setObjectName(QStringLiteral("edtCookie"));
    edtCookie_->setMaximumHeight(60);
    // QPlainTextEdit has no maximum length, so the limit is applied after each change, whether
    // typed, pasted or set by showCookie. Signals are blocked while the cut text is put back, or
    // the handler would call itself.
    connect(edtCookie_, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = edtCookie_->toPlainText();
        if (text.size() > kCookieLimit) {
            const QSignalBlocker block(edtCookie_);
            edtCookie_->setPlainText(text.left(kCookieLimit));
        }
    });
    auto* btnLogin = CommandButton(QStringLiteral("网站登录"), "btnLogin");
    connect(btnLogin, &QPushButton::clicked, this, &EngineEditor::openCookies);
    auto* cookieRow = new QHBoxLayout;
    cookieRow->addWidget(edtCookie_, 1);
    // Beside the memo when it shows; alone, the button keeps its own width.
    cookieRow->addWidget(btnLogin, 0, Qt::AlignLeft | Qt::AlignTop);

    auto* form = new QFormLayout(page);
    form->addRow(QStringLiteral("引 擎  类 别："), kinds);
    form->addRow(QStringLiteral("引 擎  名 称："), edtName_);
    form->addRow(QStringLiteral("网站编码："), cblBM_);
    form->addRow(QStringLiteral("引 擎  说 明："), edtNote_);
    form->addRow(QStringLiteral("网站分类页面："), edtIndex_);
    form->addRow(QStringLiteral("企业列表模板："), startUrlRow);
    form->addRow(QStringLiteral("企业页面模板："), edtXXURL_);
    form->addRow(lblPages_, pagesRow);
    form->addRow(QStringLiteral("起始页面："), edtStart_);
    form->addRow(QString(), refererRow);
    form->addRow(QStringLiteral("Cookies:"), cookieRow);
}

// The list shows the templates and the memo edits the one of the selected row. Typing stays in the
// memo until the save button writes it to rows_; selecting another row replaces the memo's text.
void EngineEditor::buildTemplateTab(QWidget* page) {
    lstCom_ = new QTableWidget(0, 3);
    lstCom_->setObjectName(QStringLiteral("lstCom"));
    lstCom_->setHorizontalHeaderLabels(
        {QStringLiteral("序号"), QStringLiteral("字段名称"), QStringLiteral("采集模板")});
    lstCom_->setSelectionBehavior(QAbstractItemView::SelectRows);
    lstCom_->setSelectionMode(QAbstractItemView::SingleSelection);
    lstCom_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lstCom_->verticalHeader()->hide();
    lstCom_->horizontalHeader()->setStretchLastSection(true);
    lstCom_->setColumnWidth(0, 50);
    lstCom_->setColumnWidth(1, 110);
    connect(lstCom_, &QTableWidget::currentCellChanged, this,
            [this](int row, int, int, int) { selectTemplateRow(row); });

    mmoComTemplate_ = new QPlainTextEdit;
    mmoComTemplate_->setObjectName(QStringLiteral("mmoComTemplate"));
    mmoComTemplate_->setMaximumHeight(110);
    // memoLimit_ belongs to the row in the memo and is at least kTemplateLimit, so a long stored
    // template can be edited without being cut to the usual limit.
    connect(mmoComTemplate_, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = mmoComTemplate_->toPlainText();
        if (text.size() > memoLimit_) {
            const QSignalBlocker block(mmoComTemplate_);
            mmoComTemplate_->setPlainText(text.left(memoLimit_));
            // setPlainText moves the cursor to the start; this puts it back at the end so typing
            // goes on there.
            mmoComTemplate_->moveCursor(QTextCursor::End);
        }
    });
    auto* btnSave = CommandButton(QStringLiteral("保存(&S)"), "btnSaveTemplate");
    // Without a selected row there is nowhere to save to. The line breaks go back to their stored
    // form before the text enters rows_.
    connect(btnSave, &QPushButton::clicked, this, [this] {
        if (currentRow_ >= 0)
            setTemplateText(currentRow_, StoredTemplate(mmoComTemplate_->toPlainText()));
    });
    auto* btnSp = CommandButton(QStringLiteral("(:SP:)(&A)"), "btnSp");
    connect(btnSp, &QPushButton::clicked, this, [this] {
        mmoComTemplate_->insertPlainText(QStringLiteral("(:SP:)"));
        mmoComTemplate_->setFocus();
    });
    btnCopy_ = CommandButton(QStringLiteral("复制"), "btnCopyTemplates");
    connect(btnCopy_, &QPushButton::clicked, this, &EngineEditor::openTemplateCopy);
    btnClearAll_ = CommandButton(QStringLiteral("全清"), "btnClearTemplates");
    // Clears the rows in the dialog only; the stored engine changes when the editor is accepted.
    connect(btnClearAll_, &QPushButton::clicked, this, [this] {
        for (int i = 0; i < static_cast<int>(rows_.size()); ++i)
            setTemplateText(i, QString());
        // The loop empties the memo only if it shows a row, so text typed with no row selected is
        // removed here.
        mmoComTemplate_->clear();
    });
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnSave);
    buttons->addWidget(btnSp);
    buttons->addStretch();
    buttons->addWidget(btnCopy_);
    buttons->addWidget(btnClearAll_);

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(lstCom_, 1);
    layout->addWidget(new QLabel(QStringLiteral("采集模板：")));
    layout->addWidget(mmoComTemplate_);
    layout->addLayout(buttons);
}

void EngineEditor::buildTestTab(QWidget* page) {
    edtUrl_ = TextEdit("edtUrl");
    btnTest_ = CommandButton(QStringLiteral("测试(&T)"), "btnTest");
    connect(btnTest_, &QPushButton::clicked, this, &EngineEditor::runMatchTest);
    connect(edtUrl_, &QLineEdit::returnPressed, this, &EngineEditor::runMatchTest);
    auto* urlRow = new QHBoxLayout;
    urlRow->addWidget(new QLabel(QStringLiteral("网址：")));
    urlRow->addWidget(edtUrl_, 1);
    urlRow->addWidget(btnTest_);

    lsvTest_ = new QTableWidget(0, 4);
    lsvTest_->setObjectName(QStringLiteral("lsvTest"));
    lsvTest_->setHorizontalHeaderLabels({QStringLiteral("序号"), QStringLiteral("字段名称"),
                                         QStringLiteral("采集模板"), QStringLiteral("匹配结果")});
    lsvTest_->setSelectionBehavior(QAbstractItemView::SelectRows);
    lsvTest_->setSelectionMode(QAbstractItemView::SingleSelection);
    lsvTest_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lsvTest_->verticalHeader()->hide();
    lsvTest_->horizontalHeader()->setStretchLastSection(true);
    lsvTest_->setColumnWidth(0, 50);
    lsvTest_->setColumnWidth(1, 110);
    lsvTest_->setColumnWidth(2, 250);
    mmoResult_ = new QPlainTextEdit;
    mmoResult_->setObjectName(QStringLiteral("mmoResult"));
    mmoResult_->setReadOnly(true);
    mmoResult_->setMaximumHeight(110);
    // The memo shows the whole result of the selected row, which the table column may cut short.
    // The row is -1 when no cell is current, and the memo is then emptied.
    connect(lsvTest_, &QTableWidget::currentCellChanged, this, [this](int row, int, int, int) {
        const QTableWidgetItem* item = row >= 0 ? lsvTest_->item(row, 3) : nullptr;
        mmoResult_->setPlainText(item ? item->text() : QString());
    });

    auto* layout = new QVBoxLayout(page);
    layout->addLayout(urlRow);
    layout->addWidget(lsvTest_, 1);
    layout->addWidget(mmoResult_);
}

// Fills everything except the kind, which chooseKind sets. Name, note and index address go through
// SetLimitedText, so a stored value over the limit is not cut.
void EngineEditor::showForm(const EngineForm& form) {
    SetLimitedText(edtName_, form.name, kEngineNameLimit);
    cblBM_->setCurrentIndex(form.encoding);
    SetLimitedText(edtNote_, form.note, kEngineNoteLimit);
    SetLimitedText(edtIndex_, form.indexUrl, kIndexUrlLimit);
    edtStartUrl_->setText(form.listUrl);
    edtXXURL_->setText(form.listTemplate);
    edtPagecount_->setText(form.pageCount);
    edtPageCS_->setText(form.pageParam);
    edtStart_->setText(form.startPage);
    chkReferer_->setChecked(form.referer);
    chkPageNoReferer_->setChecked(form.pageNoReferer);
    showCookie(form.cookie);
    // rows_ and the template list must have the same number of rows, with an item in each cell,
    // because setTemplateText writes to the list's item without testing it.
    rows_ = form.templates;
    lstCom_->setRowCount(static_cast<int>(rows_.size()));
    for (int i = 0; i < static_cast<int>(rows_.size()); ++i) {
        // Numbers are shown from 1 while rows count from 0.
        lstCom_->setItem(i, 0, Cell(QString::number(i + 1)));
        lstCom_->setItem(i, 1, Cell(rows_[static_cast<size_t>(i)].caption));
        lstCom_->setItem(i, 2, Cell(rows_[static_cast<size_t>(i)].text));
    }
    refreshTestList();
}

// Reads the widgets as they stand, including the page field that is hidden for the current kind.
// The templates come from rows_, so memo text that was not saved is not part of the form.
EngineForm EngineEditor::form() const {
    EngineForm form;
    form.kind = rbKeyword_->isChecked() ? 1 : 0;
    form.name = edtName_->text();
    form.encoding = cblBM_->currentIndex();
    form.note = edtNote_->text();
    form.indexUrl = edtIndex_->text();
    form.listUrl = edtStartUrl_->text();
    form.listTemplate = edtXXURL_->text();
    form.pageCount = edtPagecount_->text();
    form.pageParam = edtPageCS_->text();
    form.startPage = edtStart_->text();
    form.referer = chkReferer_->isChecked();
    form.pageNoReferer = chkPageNoReferer_->isChecked();
    form.cookie = edtCookie_->toPlainText();
    form.templates = rows_;
    return form;
}

// Kind 1 is the keyword search and other values mean category. Switching only shows and hides
// fields, so what was typed in the hidden one survives switching back.
void EngineEditor::chooseKind(int kind) {
    const bool keyword = kind == 1;
    (keyword ? rbKeyword_ : rbCategory_)->setChecked(true);
    lblPages_->setText(keyword ? QStringLiteral("页面参数：") : QStringLiteral("页面数量："));
    edtPagecount_->setVisible(!keyword);
    edtPageCS_->setVisible(keyword);
}

// An engine without a cookie shows only the login button; the memo appears once there is a cookie
// to show.
void EngineEditor::showCookie(const QString& cookie) {
    edtCookie_->setPlainText(cookie);
    edtCookie_->setVisible(!cookie.isEmpty());
}

// Debug mode reveals the buttons that copy templates and clear them all. The constructor turns it
// off, so a caller sets it after construction.
void EngineEditor::setDebugMode(bool on) {
    btnCopy_->setVisible(on);
    btnClearAll_->setVisible(on);
}

// An empty function takes the wizard away again and hides its button.
void EngineEditor::setWizard(std::function<void(EngineEditor&)> wizard) {
    wizard_ = std::move(wizard);
    btnWizard_->setVisible(static_cast<bool>(wizard_));
}

// An empty text or a missing count means the wizard has no value, and the field keeps what it
// holds. A value that is present replaces the field even when it is filled, unlike the proposals
// of the automatic setting.
void EngineEditor::applyWizardResults(const QString& listUrl, const QString& listTemplate,
                                      std::optional<int> pageCount, const std::vector<QString>& templates) {
    if (!listUrl.isEmpty())
        edtStartUrl_->setText(listUrl);
    if (!listTemplate.isEmpty())
        edtXXURL_->setText(listTemplate);
    if (pageCount)
        edtPagecount_->setText(QString::number(*pageCount));
    // Templates are matched to rows by position and surplus ones are ignored: {"", "x"} leaves row
    // 0 alone and writes "x" to row 1.
    for (size_t i = 0; i < templates.size() && i < rows_.size(); ++i) {
        if (!templates[i].isEmpty())
            setTemplateText(static_cast<int>(i), templates[i]);
    }
}

// Changes a template in rows_, in the list and, for the selected row, in the memo, so the three
// agree. Text is expected with stored line breaks. A row out of range is ignored.
void EngineEditor::setTemplateText(int row, const QString& text) {
    if (row < 0 || row >= static_cast<int>(rows_.size()))
        return;
    rows_[static_cast<size_t>(row)].text = text;
    lstCom_->item(row, 2)->setText(text);
    if (row == currentRow_) {
        const QSignalBlocker block(mmoComTemplate_);
        // The limit is measured on the stored text: one that is 100 characters over kTemplateLimit
        // allows 100 more in the memo. It is set although signals are blocked here, because the
        // next typed character is checked against it.
        memoLimit_ = std::max(kTemplateLimit, static_cast<int>(text.size()));
        mmoComTemplate_->setPlainText(ShownTemplate(text));
    }
}

// Called by the list when its current cell changes. Row -1 empties the memo, and the save button
// then does nothing.
void EngineEditor::selectTemplateRow(int row) {
    currentRow_ = row;
    const QString text =
        row >= 0 && row < static_cast<int>(rows_.size()) ? rows_[static_cast<size_t>(row)].text : QString();
    const QSignalBlocker block(mmoComTemplate_);
    memoLimit_ = std::max(kTemplateLimit, static_cast<int>(text.size()));
    mmoComTemplate_->setPlainText(ShownTemplate(text));
}

// Rebuilds the rows with empty results, since a result obtained with older templates would no
// longer fit them.
void EngineEditor::refreshTestList() {
    lsvTest_->setRowCount(static_cast<int>(rows_.size()));
    for (int i = 0; i < static_cast<int>(rows_.size()); ++i) {
        lsvTest_->setItem(i, 0, Cell(QString::number(i + 1)));
        lsvTest_->setItem(i, 1, Cell(rows_[static_cast<size_t>(i)].caption));
        lsvTest_->setItem(i, 2, Cell(rows_[static_cast<size_t>(i)].text));
        lsvTest_->setItem(i, 3, Cell(QString()));
    }
    mmoResult_->clear();
}

// The tab is switched first so the field is on the visible page when it takes the focus.
void EngineEditor::focusField(QWidget* field) {
    tabs_->setCurrentIndex(kEngineTab);
    field->setFocus();
}

// Checks, stores, then closes. A refused form or a failed save returns without closing, so the
// input is kept and can be corrected.
void EngineEditor::accept() {
    const EngineForm current = form();
    // A new engine has no opening state, so null is passed for it.
    if (const auto refused = CheckEngineForm(current, opening_.page, opened_ ? &*opened_ : nullptr)) {
        ShowInfo(this, refused->message);
        switch (refused->field) {
            case EngineFormField::Name:
                focusField(edtName_);
                break;
            case EngineFormField::ListUrl:
                focusField(edtStartUrl_);
                break;
            case EngineFormField::StartPage:
                focusField(edtStart_);
                break;
            case EngineFormField::PageCount:
                focusField(edtPagecount_);
                break;
            case EngineFormField::ListTemplate:
                focusField(edtXXURL_);
                break;
            case EngineFormField::Template:
                tabs_->setCurrentIndex(kTemplateTab);
                // Making the cell current also loads that row into the memo through
                // selectTemplateRow, so the cursor lands in the refused template.
                lstCom_->setCurrentCell(refused->templateRow, 2);
                mmoComTemplate_->setFocus();
                break;
        }
        return;
    }
    // The target holds the opening page, the node ids and the loaded definition; stored_ is empty
    // for a new engine.
    const EditorTarget target{opening_.page, opening_.hy, opening_.dq, stored_};
    const Result<int> id = StoreEngineForm(app_.store().engines(), current, target);
    if (!id) {
        qCWarning(logAuthoring).noquote() << "engine not stored:" << id.status().message();
        ShowWarning(this, QStringLiteral("引擎保存失败：%1").arg(id.status().message()));
        return;
    }
    storedId_ = *id;
    // Taken from the form and not from the opening page: a new engine opened on the category page
    // but switched to keyword has kind 1 and is reported on the keyword page. Both values are set
    // before closing because the caller reads them once exec returns.
    storedPage_ = current.kind == 1 ? EnginePage::Keyword : EnginePage::Category;
    QDialog::accept();
}

// The watchers are created on first use, so each may still be null. Automatic setting and the
// match test block each other, and one of them runs at a time.
bool EngineEditor::busy() const {
    return (autoSetWatcher_ && autoSetWatcher_->isRunning()) || (testWatcher_ && testWatcher_->isRunning());
}

void EngineEditor::setBusy(bool on) {
    btnAuto_->setEnabled(!on);
    btnTest_->setEnabled(!on);
    if (on)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
}

// Starts the automatic setting on a worker thread and returns; autoSetDone takes over when it
// ends. What can be refused is checked before the dialog turns busy, so those exits have nothing
// to restore.
void EngineEditor::autoSet() {
    if (busy())
        return;
    const EngineForm current = form();
    if (const auto refused = CheckAutoSet(current)) {
        ShowInfo(this, refused->message);
        focusField(refused->listTemplate ? edtXXURL_ : edtStartUrl_);
        return;
    }
    // The rules are read here, on the dialog's thread, and passed as text, so the worker needs no
    // access to the store or the settings.
    const Result<std::string> rules = ReadPageCountRules(app_);
    if (!rules) {
        ShowWarning(this, QStringLiteral("参数读取失败：%1").arg(rules.status().message()));
        return;
    }
    // A run of its own flag: closing the editor cancels it, and a later run is not cancelled with it.
    autoSetCancel_ = std::make_shared<std::atomic<bool>>(false);
    const FetchOptions options = CrawlFetchOptions(app_.settings().searchTimeOut, app_.settings().maxPageMB,
                                                   app_.dataFolder().toStdString());
    // One watcher serves all runs. It is connected only once; connecting again for each run would
    // call autoSetDone several times.
    if (!autoSetWatcher_) {
        autoSetWatcher_ = new QFutureWatcher<AutoSetRun>(this);
        connect(autoSetWatcher_, &QFutureWatcher<AutoSetRun>::finished, this, &EngineEditor::autoSetDone);
    }
    setBusy(true);
    // Everything is captured by value and this is not, so the worker touches no widget and may go
    // on after the editor is destroyed.
    autoSetWatcher_->setFuture(
        QtConcurrent::run([current, maxPageRules = *rules, options, cancel = autoSetCancel_] {
            return RunAutoSet(current, maxPageRules, options, cancel);
        }));
}

// Runs on the dialog's thread. fetchFinished is emitted on both ways out, after the buttons are
// enabled again.
void EngineEditor::autoSetDone() {
    setBusy(false);
    const AutoSetRun run = autoSetWatcher_->result();
    const AutoSetOutcome& outcome = run.outcome;
    // A cancelled run means the editor was closed, so there is nothing to report or fill in.
    if (outcome.stop == AutoSetOutcome::Stop::Cancelled) {
        emit fetchFinished();
        return;
    }
    if (outcome.stop == AutoSetOutcome::Stop::BadListUrl)
        ShowWarning(this, QStringLiteral("企业列表模板中的表达式无法计算：%1").arg(outcome.problem));
    // Not an exit: what the run found before it stopped is still offered to the fields below.
    if (const std::optional<QString> stopped = AutoSetStopMessage(run)) {
        qCWarning(logAuthoring).noquote() << "automatic setting stopped:" << *stopped;
        ShowWarning(this, *stopped);
    }
    // The user may have typed while the pages came: only fields still empty take a proposal.
    if (outcome.pageCount && edtPagecount_->text().trimmed().isEmpty())
        edtPagecount_->setText(QString::number(*outcome.pageCount));
    for (const auto& [row, text] : outcome.proposals) {
        if (row < rows_.size() && rows_[row].text.trimmed().isEmpty())
            setTemplateText(static_cast<int>(row), text);
    }
    emit fetchFinished();
}

// Fetches the given address and applies the templates now in rows_, so changes can be tried before
// the engine is stored.
void EngineEditor::runMatchTest() {
    // Disabling the test button is not enough, because Enter in the address field also leads here.
    if (busy())
        return;
    const QString url = edtUrl_->text().trimmed();
    if (url.isEmpty()) {
        ShowInfo(this, QStringLiteral("网址不能为空!"));
        edtUrl_->setFocus();
        return;
    }
    const EngineForm current = form();
    // Old results go first, so a page that cannot be fetched does not leave those of the previous
    // page standing.
    for (int i = 0; i < lsvTest_->rowCount(); ++i)
        lsvTest_->item(i, 3)->setText(QString());
    mmoResult_->clear();
    const FetchOptions options = CrawlFetchOptions(app_.settings().searchTimeOut, app_.settings().maxPageMB,
                                                   app_.dataFolder().toStdString());
    if (!testWatcher_) {
        testWatcher_ = new QFutureWatcher<MatchTestRun>(this);
        connect(testWatcher_, &QFutureWatcher<MatchTestRun>::finished, this, &EngineEditor::matchTestDone);
    }
    setBusy(true);
    // As in autoSet, the worker gets copies only; the result comes back through matchTestDone.
    testWatcher_->setFuture(QtConcurrent::run(
        [url = url.toStdString(), current, options] { return RunMatchTest(url, current, options); }));
}

void EngineEditor::matchTestDone() {
    setBusy(false);
    const MatchTestRun run = testWatcher_->result();
    // Without a page there is nothing to match, so the result column stays empty and the reason is
    // shown.
    if (!run.page.ok()) {
        const QString message = PageFailureMessage(run.page);
        qCWarning(logAuthoring).noquote() << "match test:" << message;
        ShowWarning(this, message);
        emit fetchFinished();
        return;
    }
    // Results belong to rows by position, and the shorter of the two counts bounds the loop. A
    // template with a fault shows the fault's text in place of a match.
    for (int i = 0; i < lsvTest_->rowCount() && i < static_cast<int>(run.rows.size()); ++i) {
        const MatchTestRow& row = run.rows[static_cast<size_t>(i)];
        lsvTest_->item(i, 3)->setText(row.fault ? TemplateFaultText(*row.fault)
                                                : QString::fromStdString(row.result));
    }
    // Writing into cells does not change the current cell, so the memo of a row already selected
    // has to be refreshed here.
    const int row = lsvTest_->currentRow();
    if (row >= 0)
        mmoResult_->setPlainText(lsvTest_->item(row, 3)->text());
    ShowInfo(this, QStringLiteral("测试完成"));
    emit fetchFinished();
}

// The field holds several addresses in one text; SplitUrlList takes it apart for the dialog and
// JoinUrlList puts the result together.
void EngineEditor::openUrlList() {
    UrlListDialog dialog(SplitUrlList(edtStartUrl_->text()), this);
    dialog.exec();
    edtStartUrl_->setText(JoinUrlList(dialog.urls()));
}

void EngineEditor::openCookies() {
    // The session is requested only now, because asking for it may be what creates it. Without a
    // provider, or if it returns null, the button does nothing.
    BrowserSession* session = session_ ? session_() : nullptr;
    if (!session)
        return;
    TfrmCookies dialog(*session, this);
    dialog.exec();
    // If the dialog captured nothing, the cookie already shown is kept.
    if (!dialog.capturedCookie().isEmpty())
        showCookie(dialog.capturedCookie());
}

void EngineEditor::openTemplateCopy() {
    TemplateCopyDialog dialog(app_.store().engines(), edtName_->text(), rows_, this);
    // Remembered for the caller, which reloads its lists for it even if this editor is then
    // cancelled.
    connect(&dialog, &TemplateCopyDialog::templatesCopied, this, [this] { otherEnginesChanged_ = true; });
    dialog.exec();
}

void EngineEditor::openHelp() {
    // The data folder comes before the shared one, so a help file there takes precedence. The
    // first file found ends the search, even when it cannot be opened.
    for (const QString& folder : {app_.dataFolder(), ShareFolder()}) {
        const QString path = folder + QStringLiteral("/help/index.html");
        if (QFileInfo::exists(path)) {
            QUrl url = QUrl::fromLocalFile(path);
            // The fragment is set separately because fromLocalFile would treat a # in the path as
            // part of the file name.
            url.setFragment(QStringLiteral("engine-editor"));
            if (!QDesktopServices::openUrl(url))
                ShowWarning(this, QStringLiteral("无法打开帮助文件：%1").arg(path));
            return;
        }
    }
    ShowWarning(this, QStringLiteral("找不到帮助文件"));
}

}  // namespace torvane
