/*
 * Edits a batch of web addresses in two windows. In UrlListDialog the rows of the list widget are
 * themselves the data: the constructor fills them, the buttons change them at once, and urls()
 * reads them back, so no second copy has to be kept in step. UrlSeriesDialog collects the
 * parameters of a numbered or lettered series, and addSeries() appends the expanded addresses once
 * that window is accepted. CheckAddUrl, CheckPastedUrls and CheckUrlSeries return either a refusal
 * to show or nothing, and they run before the change they guard.
 */
#include "authoring/ui/urllistdialog.h"

#include <QApplication>
#include <QClipboard>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <limits>

#include "widgets/buttons.h"
#include "widgets/messagebox.h"

namespace torvane {
namespace {

// The range must come before the value: a new QSpinBox covers 0 to 99 and setValue clamps to the
// current range, so a start value of 500 would become 99. The box has no parent yet; the dialog
// takes ownership when its layout is installed.
QSpinBox* Spin(const char* name, int min, int max, int value) {
    auto* s = new QSpinBox;
    s->setObjectName(QString::fromLatin1(name));
    s->setRange(min, max);
    s->setValue(value);
    return s;
}

}  // namespace

UrlListDialog::UrlListDialog(const QStringList& urls, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmplUrl"));
    setWindowTitle(QStringLiteral("批量网址"));
    edtUrl_ = new QLineEdit;
    edtUrl_->setObjectName(QStringLiteral("edtUrl"));
    lstUrl_ = new QListWidget;
    lstUrl_->setObjectName(QStringLiteral("lstUrl"));
    lstUrl_->addItems(urls);
    // A double click moves the row back into the edit field, replacing what was typed there. The
    // text is read first because the item is then destroyed: takeItem hands ownership to the
    // caller, hence the delete.
    connect(lstUrl_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        edtUrl_->setText(item->text());
        delete lstUrl_->takeItem(lstUrl_->row(item));
        edtUrl_->setFocus();
    });

    auto* btnAdd = CommandButton(QStringLiteral("添加(&A)"), "btnAdd");
    auto* btnSeries = CommandButton(QStringLiteral("批量添加"), "btnSeries");
    auto* btnPaste = CommandButton(QStringLiteral("粘贴"), "btnPaste");
    auto* btnDelete = CommandButton(QStringLiteral("删除(&D)"), "btnDelete");
    auto* btnClear = CommandButton(QStringLiteral("全部清空"), "btnClear");
    auto* btnClose = CommandButton(QStringLiteral("关闭"), "btnClose");
    connect(btnAdd, &QPushButton::clicked, this, &UrlListDialog::add);
    connect(edtUrl_, &QLineEdit::returnPressed, this, &UrlListDialog::add);
    connect(btnSeries, &QPushButton::clicked, this, &UrlListDialog::addSeries);
    connect(btnPaste, &QPushButton::clicked, this, &UrlListDialog::paste);
    connect(btnDelete, &QPushButton::clicked, this, [this] {
        // Qt keeps the current item apart from the selection, so a row can be current without
        // being highlighted. Both are asked for, so that a row not shown as selected stays; an
        // empty list gives a null item.
        if (QListWidgetItem* item = lstUrl_->currentItem(); item && item->isSelected())
            delete lstUrl_->takeItem(lstUrl_->row(item));
    });
    connect(btnClear, &QPushButton::clicked, this, [this] {
        if (AskYesNo(this, QStringLiteral("您确定全部清空该网址列表吗？")))
            lstUrl_->clear();
    });
    // The rows already hold each edit, so closing has nothing to commit and simply ends the dialog
    // as Accepted.
    connect(btnClose, &QPushButton::clicked, this, &UrlListDialog::accept);

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("网址：")));
    top->addWidget(edtUrl_, 1);
    auto* buttons = new QVBoxLayout;
    for (QPushButton* b : {btnAdd, btnSeries, btnPaste, btnDelete, btnClear})
        buttons->addWidget(b);
    buttons->addStretch();
    buttons->addWidget(btnClose);
    auto* middle = new QHBoxLayout;
    middle->addWidget(lstUrl_, 1);
    middle->addLayout(buttons);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(middle);
    resize(640, 400);
}

QStringList UrlListDialog::urls() const {
    QStringList urls;
    for (int i = 0; i < lstUrl_->count(); ++i)
        urls << lstUrl_->item(i)->text();
    return urls;
}

// The check sees the present rows and the text as typed; the row is stored trimmed. After a
// successful add the text stays in the field.
void UrlListDialog::add() {
    if (const auto refused = CheckAddUrl(urls(), edtUrl_->text())) {
        ShowInfo(this, *refused);
        edtUrl_->setFocus();
        return;
    }
    lstUrl_->addItem(edtUrl_->text().trimmed());
}

// Pasting replaces the whole list instead of adding to it. The clipboard is therefore checked
// before clear(), and a refused paste leaves the old rows as they were.
void UrlListDialog::paste() {
    const QStringList pasted = PastedUrls(QApplication::clipboard()->text());
    if (const auto refused = CheckPastedUrls(pasted)) {
        ShowInfo(this, *refused);
        return;
    }
    lstUrl_->clear();
    lstUrl_->addItems(pasted);
}

void UrlListDialog::addSeries() {
    UrlSeriesDialog dialog(this);
    if (dialog.exec() == QDialog::Accepted)
        lstUrl_->addItems(dialog.urls());
}

UrlSeriesDialog::UrlSeriesDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmPLAdd"));
    setWindowTitle(QStringLiteral("批量添加"));
    edtUrl_ = new QLineEdit;
    edtUrl_->setObjectName(QStringLiteral("edtUrl"));
    rbNumbers_ = new QRadioButton(QStringLiteral("数字 从"));
    rbNumbers_->setObjectName(QStringLiteral("rbNumbers"));
    rbLetters_ = new QRadioButton(QStringLiteral("字母 从"));
    rbLetters_->setObjectName(QStringLiteral("rbLetters"));
    // Start and end take the full int range, negative numbers included; the spin box's own default
    // would stop at 99.
    constexpr int kMin = std::numeric_limits<int>::min();
    constexpr int kMax = std::numeric_limits<int>::max();
    spnStart_ = Spin("spnStart", kMin, kMax, 1);
    spnEnd_ = Spin("spnEnd", kMin, kMax, 10);
    // Width and step may be typed as 0 so that "确定" says what they must be.
    spnWidth_ = Spin("spnWidth", 0, 100, 2);
    spnStep_ = Spin("spnStep", 0, 10000, 1);
    edtFrom_ = new QLineEdit;
    edtFrom_->setObjectName(QStringLiteral("edtFrom"));
    edtFrom_->setMaxLength(1);
    edtTo_ = new QLineEdit;
    edtTo_->setObjectName(QStringLiteral("edtTo"));
    edtTo_->setMaxLength(1);
    // clicked comes from the user's action and not from setChecked(), which is why the constructor
    // calls chooseNumbers() itself at its end.
    connect(rbNumbers_, &QRadioButton::clicked, this, [this] { chooseNumbers(true); });
    connect(rbLetters_, &QRadioButton::clicked, this, [this] { chooseNumbers(false); });

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("网址：")), 0, 0);
    grid->addWidget(edtUrl_, 0, 1, 1, 4);
    grid->addWidget(new QLabel(QStringLiteral("例如：http://www.example.com/list_(*).html")), 1, 1, 1, 4);
    grid->addWidget(rbNumbers_, 2, 0);
    grid->addWidget(spnStart_, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("至")), 2, 2);
    grid->addWidget(spnEnd_, 2, 3);
    grid->addWidget(new QLabel(QStringLiteral("通配符长度：")), 3, 0);
    grid->addWidget(spnWidth_, 3, 1);
    grid->addWidget(new QLabel(QStringLiteral("步进值：")), 3, 2);
    grid->addWidget(spnStep_, 3, 3);
    grid->addWidget(rbLetters_, 4, 0);
    grid->addWidget(edtFrom_, 4, 1);
    grid->addWidget(new QLabel(QStringLiteral("至")), 4, 2);
    grid->addWidget(edtTo_, 4, 3);
    auto* hints =
        new QLabel(QStringLiteral("参数提示：\n(*)表示批量参数\n(PAGENUM)表示页码\n"
                                  "支持表达式，用<>括起来表示，例如<(PAGENUM)*60-1>"));
    auto* btnOk = new QPushButton(QStringLiteral("确定(&O)"));
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    auto* btnCancel = new QPushButton(QStringLiteral("取消(&C)"));
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    connect(btnOk, &QPushButton::clicked, this, &UrlSeriesDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &UrlSeriesDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(hints);
    layout->addLayout(buttons);
    // Checking the button does not run the handler above, so the fields are set to match by hand.
    // Without the second call the letter fields would start enabled beside the number fields.
    rbNumbers_->setChecked(true);
    chooseNumbers(true);
}

// Switches the start and end fields of the two modes against each other. Disabled fields keep
// their contents, so switching back loses nothing; width and step stay enabled in both modes.
void UrlSeriesDialog::chooseNumbers(bool numbers) {
    spnStart_->setEnabled(numbers);
    spnEnd_->setEnabled(numbers);
    edtFrom_->setEnabled(!numbers);
    edtTo_->setEnabled(!numbers);
}

// Copies the fields of both modes, the disabled ones too; numbers tells which pair counts. The
// texts go over as typed, untrimmed.
UrlSeries UrlSeriesDialog::series() const {
    UrlSeries s;
    s.url = edtUrl_->text();
    s.numbers = rbNumbers_->isChecked();
    s.start = spnStart_->value();
    s.end = spnEnd_->value();
    s.width = spnWidth_->value();
    s.step = spnStep_->value();
    s.fromLetter = edtFrom_->text();
    s.toLetter = edtTo_->text();
    return s;
}

// A refused series keeps the window open: the message is shown, the focus goes to the field it is
// about, and QDialog::accept is not reached.
void UrlSeriesDialog::accept() {
    const UrlSeries s = series();
    if (const auto refused = CheckUrlSeries(s)) {
        ShowInfo(this, refused->message);
        // The address field is the starting choice, so the Url case has nothing to assign.
        QWidget* field = edtUrl_;
        switch (refused->field) {
            case UrlSeriesField::Url:
                break;
            case UrlSeriesField::Start:
                field = spnStart_;
                break;
            case UrlSeriesField::End:
                field = spnEnd_;
                break;
            case UrlSeriesField::Width:
                field = spnWidth_;
                break;
            case UrlSeriesField::Step:
                field = spnStep_;
                break;
            case UrlSeriesField::FromLetter:
                field = edtFrom_;
                break;
            case UrlSeriesField::ToLetter:
                field = edtTo_;
                break;
        }
        field->setFocus();
        return;
    }
    // The addresses are expanded before QDialog::accept ends exec(), so they are ready when
    // addSeries() goes on. They come from the same s that was checked, not from a second reading
    // of the fields.
    urls_ = ExpandUrlSeries(s);
    QDialog::accept();
}

}  // namespace torvane
