/*
 * Builds a two-tab options dialog and carries values between its widgets and a SettingsForm. The
 * constructor creates the widgets, loads a form and spreads it over them with setForm; on OK,
 * form() gathers the values again and SaveSettingsForm decides by its outcome whether the dialog
 * closes. The engines of the scheduled search are held in engineIds_, and the tree on the second
 * tab only displays them, so adding, deleting and clearing must keep both in step. The dialog
 * saves from onOk alone, so Cancel drops whatever was edited.
 */
#include "shell/ui/settingsdialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimeEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "shell/power.h"
#include "shell/schedule.h"
#include "widgets/enginepicker.h"
#include "widgets/messagebox.h"

namespace torvane {
namespace {

// The Chinese captions need decoding from UTF-8; object names are plain ASCII and go through
// QLatin1String instead.
QString U(const char* text) {
    return QString::fromUtf8(text);
}

// The range is set before any value arrives. QSpinBox clamps to it, so a stored number outside the
// range appears as the nearest limit, and form() cannot return one beyond it.
QSpinBox* NewSpin(QWidget* parent, const char* name, IntRange range) {
    auto* spin = new QSpinBox(parent);
    spin->setObjectName(QLatin1String(name));
    spin->setRange(range.low, range.high);
    return spin;
}

QCheckBox* NewCheck(QWidget* parent, const char* name, const char* caption) {
    auto* box = new QCheckBox(U(caption), parent);
    box->setObjectName(QLatin1String(name));
    return box;
}

QTimeEdit* NewTime(QWidget* parent, const char* name) {
    auto* edit = new QTimeEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setDisplayFormat(QStringLiteral("HH:mm"));
    return edit;
}

}  // namespace

// The default picker captures context by reference, so context must outlive the dialog. An empty
// searching function counts as no search running, and a null schedule means no timer is told about
// saved settings.
TfrmOptions::TfrmOptions(AppContext& context, QWidget* parent, ScheduleTimer* schedule,
                         std::function<bool()> searching)
    : QDialog(parent),
      app_(context),
      schedule_(schedule),
      searching_(std::move(searching)),
      picker_([&context](QWidget* owner) { return TfrmTaskList::pick(context.store().engines(), owner); }),
      programPath_(QCoreApplication::applicationFilePath()) {
    setWindowTitle(U("选项"));

    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("pgcOptions"));
    auto* general = new QWidget(tabs_);
    auto* scheduled = new QWidget(tabs_);
    // Both builders must run before setForm below, which writes to the widgets they create.
    buildGeneralTab(general);
    buildScheduleTab(scheduled);
    tabs_->addTab(general, U(" 常规选项 "));
    tabs_->addTab(scheduled, U(" 计划任务 "));

    btnOk_ = new QPushButton(U("确定(&O)"), this);
    btnOk_->setObjectName(QStringLiteral("btnOK"));
    btnOk_->setDefault(true);
    btnCancel_ = new QPushButton(U("取消(&C)"), this);
    btnCancel_->setObjectName(QStringLiteral("btnCancel"));
    // OK leads to onOk rather than straight to accept(), because a save that fails or finds an
    // invalid field leaves the dialog open.
    connect(btnOk_, &QPushButton::clicked, this, &TfrmOptions::onOk);
    connect(btnCancel_, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOk_);
    buttons->addWidget(btnCancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs_);
    layout->addLayout(buttons);

    // A failed load is reported, and the dialog still opens, filled from a default constructed
    // SettingsForm.
    const Result<SettingsForm> loaded = LoadSettingsForm(app_);
    if (!loaded)
        ShowWarning(this, QStringLiteral("设置读取失败：%1").arg(loaded.status().message()));
    setForm(loaded.valueOr(SettingsForm{}));
}

// Fields are created with the page as parent and move to their group box once its layout takes
// them, so the order of creation does not decide where they appear.
void TfrmOptions::buildGeneralTab(QWidget* page) {
    spnMaxThread_ = NewSpin(page, "spnMaxThread", kMaxThreadRange);
    spnMaxSearch_ = NewSpin(page, "spnMaxSearch", kMaxSearchRange);
    spnTimeOut_ = NewSpin(page, "spnTimeOut", kSearchTimeOutRange);
    spnMaxPerPage_ = NewSpin(page, "spnMaxPerPage", kMaxPerPageRange);
    chkQYSLXZ_ = NewCheck(page, "chkQYSLXZ", "同一网站搜索");
    spnSLXZ_ = NewSpin(page, "spnSLXZ", kSearchSLXZRange);
    spnTopSecond_ = NewSpin(page, "spnTopSecond", kSearchTopSecondRange);
    cboAutoSave_ = new QComboBox(page);
    cboAutoSave_->setObjectName(QStringLiteral("cboAutoSave"));
    // The form stores the index and not the text, so the order of these entries is part of the
    // meaning of the saved setting.
    cboAutoSave_->addItems(AutoSaveTexts());

    auto* search = new QGroupBox(U("搜索设置"), page);
    auto* grid = new QGridLayout(search);
    int row = 0;
    // Captures row by reference and advances it, so the five calls below fill rows 0 to 4 and
    // leave row at 5 for the pause line. A null unit leaves the third column empty.
    auto addRow = [&](const char* caption, QWidget* field, const char* unit) {
        grid->addWidget(new QLabel(U(caption), search), row, 0);
        grid->addWidget(field, row, 1);
        if (unit)
            grid->addWidget(new QLabel(U(unit), search), row, 2);
        ++row;
    };
    addRow("搜索时最大线程：", spnMaxThread_, nullptr);
    addRow("同时搜索网站数：", spnMaxSearch_, nullptr);
    addRow("搜索超时时间：", spnTimeOut_, "秒");
    addRow("搜索结果分页：", spnMaxPerPage_, "条记录/页");
    addRow("搜索时自动保存：", cboAutoSave_, "条记录");
    // Has no parent yet; grid->addLayout below adopts it together with its widgets. It spans the
    // three columns because its fields form one sentence.
    auto* pause = new QHBoxLayout;
    pause->addWidget(chkQYSLXZ_);
    pause->addWidget(spnSLXZ_);
    pause->addWidget(new QLabel(U("条数据后暂停"), search));
    pause->addWidget(spnTopSecond_);
    pause->addWidget(new QLabel(U("秒"), search));
    pause->addStretch();
    grid->addLayout(pause, row, 0, 1, 3);
    // Column 3 holds nothing and takes the spare width, which keeps the fields next to their
    // captions.
    grid->setColumnStretch(3, 1);

    chkPory_ = NewCheck(page, "chkPory", "使用代理服务器");
    edtPoryAddress_ = new QLineEdit(page);
    edtPoryAddress_->setObjectName(QStringLiteral("edtPoryAddress"));
    // Free text with no validator: a bad port comes to light only on OK, as an invalid field that
    // onOk sends the user back to.
    edtPoryPort_ = new QLineEdit(page);
    edtPoryPort_->setObjectName(QStringLiteral("edtPoryPort"));
    edtPoryPort_->setMaximumWidth(80);
    auto* proxy = new QGroupBox(U("代理服务器"), page);
    auto* proxyLayout = new QHBoxLayout(proxy);
    proxyLayout->addWidget(chkPory_);
    proxyLayout->addWidget(new QLabel(U("地址："), proxy));
    proxyLayout->addWidget(edtPoryAddress_, 1);
    proxyLayout->addWidget(new QLabel(U("端口："), proxy));
    proxyLayout->addWidget(edtPoryPort_);

    chkAutoGJTX_ = NewCheck(page, "chkAutoGJTX", "搜索完成后");
    cboAutoGJIndex_ = new QComboBox(page);
    cboAutoGJIndex_->setObjectName(QStringLiteral("cboAutoGJIndex"));
    // As with the auto-save choice, the saved value is the index into this list.
    cboAutoGJIndex_->addItems(PowerActionTexts());
    chkAutoStart_ = NewCheck(page, "chkAutoStart", "开机自动运行本软件");
    auto* other = new QGroupBox(U("其他"), page);
    auto* otherLayout = new QVBoxLayout(other);
    auto* power = new QHBoxLayout;
    power->addWidget(chkAutoGJTX_);
    power->addWidget(cboAutoGJIndex_);
    power->addStretch();
    otherLayout->addLayout(power);
    otherLayout->addWidget(chkAutoStart_);

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(search);
    layout->addWidget(proxy);
    layout->addWidget(other);
    // Takes the spare height so that the groups stay together at the top.
    layout->addStretch();
}

void TfrmOptions::buildScheduleTab(QWidget* page) {
    chkTeskAuto_ = NewCheck(page, "chkTeskAuto", "启用计划任务");
    tedStartTime_ = NewTime(page, "tedStartTime");
    chkTeskAutoEnd_ = NewCheck(page, "chkTeskAutoEnd", "停止搜索于");
    tedEndTime_ = NewTime(page, "tedEndTime");

    auto* times = new QGridLayout;
    times->addWidget(chkTeskAuto_, 0, 0, 1, 2);
    times->addWidget(new QLabel(U("开始时间："), page), 1, 0);
    times->addWidget(tedStartTime_, 1, 1);
    times->addWidget(chkTeskAutoEnd_, 2, 0);
    times->addWidget(tedEndTime_, 2, 1);
    times->setColumnStretch(2, 1);

    // Monday first. The position is the index into chkWeek_ and into the form's weekdays, so
    // reordering the names would attach saved days to the wrong boxes.
    static const char* const kDays[] = {"星期一", "星期二", "星期三", "星期四", "星期五", "星期六", "星期天"};
    auto* days = new QHBoxLayout;
    // The loop is bounded by chkWeek_, so kDays needs at least as many names as there are boxes.
    for (size_t i = 0; i < chkWeek_.size(); ++i) {
        chkWeek_[i] = new QCheckBox(U(kDays[i]), page);
        // Object names count from 1 while the array counts from 0: Monday, index 0, is chkWeek1
        // and Sunday, index 6, is chkWeek7.
        chkWeek_[i]->setObjectName(QStringLiteral("chkWeek%1").arg(i + 1));
        days->addWidget(chkWeek_[i]);
    }
    days->addStretch();

    auto* group = new QGroupBox(U("搜索以下引擎"), page);
    lsvTesk_ = new QTreeWidget(group);
    lsvTesk_->setObjectName(QStringLiteral("lsvTesk"));
    // The rows have no children, so the space for expand arrows is dropped and the tree reads as a
    // flat table.
    lsvTesk_->setRootIsDecorated(false);
    lsvTesk_->setHeaderLabels({U("编号"), U("引擎名称")});
    lsvTesk_->header()->setStretchLastSection(true);
    btnAdd_ = new QPushButton(U("添加(&A)"), group);
    btnAdd_->setObjectName(QStringLiteral("btnAdd"));
    btnDelete_ = new QPushButton(U("删除(&D)"), group);
    btnDelete_->setObjectName(QStringLiteral("btnDelete"));
    btnClear_ = new QPushButton(U("清空(&C)"), group);
    btnClear_->setObjectName(QStringLiteral("btnClear"));
    connect(btnAdd_, &QPushButton::clicked, this, &TfrmOptions::onAdd);
    connect(btnDelete_, &QPushButton::clicked, this, &TfrmOptions::onDelete);
    connect(btnClear_, &QPushButton::clicked, this, &TfrmOptions::onClear);
    auto* side = new QVBoxLayout;
    side->addWidget(btnAdd_);
    side->addWidget(btnDelete_);
    side->addWidget(btnClear_);
    side->addStretch();
    auto* groupLayout = new QHBoxLayout(group);
    groupLayout->addWidget(lsvTesk_, 1);
    groupLayout->addLayout(side);

    auto* layout = new QVBoxLayout(page);
    layout->addLayout(times);
    layout->addLayout(days);
    // The only stretch on the page, so a taller dialog gives its extra height to the engine list.
    layout->addWidget(group, 1);
}

// The counterpart of form(): a setting added to one must be added to the other, or saving would
// replace it with the SettingsForm default.
void TfrmOptions::setForm(const SettingsForm& f) {
    spnMaxThread_->setValue(f.maxThread);
    spnMaxSearch_->setValue(f.maxSearch);
    spnTimeOut_->setValue(f.searchTimeOut);
    chkQYSLXZ_->setChecked(f.qyslxz);
    spnSLXZ_->setValue(f.searchSLXZ);
    spnTopSecond_->setValue(f.searchTopSecond);
    // The combo must already hold its entries, since an index without an item leaves nothing
    // selected.
    cboAutoSave_->setCurrentIndex(f.autoSaveIndex);
    spnMaxPerPage_->setValue(f.maxPerPage);
    chkPory_->setChecked(f.pory);
    edtPoryAddress_->setText(f.poryAddress);
    edtPoryPort_->setText(f.poryPort);
    chkAutoStart_->setChecked(f.autoStart);
    chkAutoGJTX_->setChecked(f.autoGJTX);
    cboAutoGJIndex_->setCurrentIndex(f.autoGJIndex);
    chkTeskAuto_->setChecked(f.teskAuto);
    tedStartTime_->setTime(f.teskStartTime);
    chkTeskAutoEnd_->setChecked(f.teskAutoEnd);
    tedEndTime_->setTime(f.teskEndTime);
    for (size_t i = 0; i < chkWeek_.size(); ++i)
        chkWeek_[i]->setChecked(f.weekdays[i]);
    // Must be set before the reload, which looks up the engines named by engineIds_.
    engineIds_ = f.teskEngineId;
    reloadEngineList();
}

SettingsForm TfrmOptions::form() const {
    SettingsForm f;
    f.maxThread = spnMaxThread_->value();
    f.maxSearch = spnMaxSearch_->value();
    f.searchTimeOut = spnTimeOut_->value();
    f.qyslxz = chkQYSLXZ_->isChecked();
    f.searchSLXZ = spnSLXZ_->value();
    f.searchTopSecond = spnTopSecond_->value();
    f.autoSaveIndex = cboAutoSave_->currentIndex();
    f.maxPerPage = spnMaxPerPage_->value();
    f.pory = chkPory_->isChecked();
    f.poryAddress = edtPoryAddress_->text();
    f.poryPort = edtPoryPort_->text();
    f.autoStart = chkAutoStart_->isChecked();
    f.autoGJTX = chkAutoGJTX_->isChecked();
    f.autoGJIndex = cboAutoGJIndex_->currentIndex();
    f.teskAuto = chkTeskAuto_->isChecked();
    f.teskStartTime = tedStartTime_->time();
    f.teskAutoEnd = chkTeskAutoEnd_->isChecked();
    f.teskEndTime = tedEndTime_->time();
    for (size_t i = 0; i < chkWeek_.size(); ++i)
        f.weekdays[i] = chkWeek_[i]->isChecked();
    // Taken from engineIds_ and not from the tree, so the ids survive even when their names could
    // not be read for display.
    f.teskEngineId = engineIds_;
    return f;
}

// Rebuilds the tree from engineIds_ and the engine store. When the store cannot be read, the user
// is warned and the tree stays empty, but engineIds_ is left untouched.
void TfrmOptions::reloadEngineList() {
    lsvTesk_->clear();
    const Result<std::vector<ScheduleEngineRow>> engines =
        ReadScheduleEngines(app_.store().engines(), engineIds_);
    if (!engines)
        ShowWarning(this, QStringLiteral("引擎读取失败：%1").arg(engines.status().message()));
    for (const ScheduleEngineRow& e : engines.valueOr({})) {
        auto* item = new QTreeWidgetItem(lsvTesk_);
        // Column 0 is more than display: onDelete turns this text back into the id to remove.
        item->setText(0, QString::number(e.id));
        item->setText(1, e.name);
    }
}

void TfrmOptions::onAdd() {
    // An unset picker and a cancelled one both end as an empty string, which leaves the list as it
    // was.
    const QString picked = picker_ ? picker_(this) : QString();
    if (picked.isEmpty())
        return;
    engineIds_ = AppendEngineIds(engineIds_, picked);
    // The picker returns ids only, so the names for the new rows have to be read from the store.
    reloadEngineList();
}

void TfrmOptions::onDelete() {
    QTreeWidgetItem* item = lsvTesk_->currentItem();
    if (!item)
        return;
    // The id must be read before the item is deleted.
    engineIds_ = RemoveEngineId(engineIds_, item->text(0).toInt());
    // Deleting a QTreeWidgetItem also takes it out of its tree, so no reload is needed.
    delete item;
}

void TfrmOptions::onClear() {
    engineIds_.clear();
    lsvTesk_->clear();
}

// Maps a field that failed its check to the widget to correct. Each field a save can report as
// invalid needs a case here, because onOk sets the focus on the result, and its widget must be on
// the first tab, which onOk brings forward.
QWidget* TfrmOptions::fieldWidget(SettingsField field) const {
    switch (field) {
        case SettingsField::MaxThread:
            return spnMaxThread_;
        case SettingsField::MaxPerPage:
            return spnMaxPerPage_;
        case SettingsField::ProxyAddress:
            return edtPoryAddress_;
        case SettingsField::ProxyPort:
            return edtPoryPort_;
    }
    return nullptr;
}

void TfrmOptions::onOk() {
    // The search state is asked for at the moment of saving, not when the dialog opened, as a
    // search may have started or ended in between.
    const SettingsSaveResult result =
        SaveSettingsForm(app_, form(), searching_ && searching_(), programPath_);
    switch (result.outcome) {
        // The one outcome without a save that also closes the dialog: the message is shown and the
        // edits are dropped.
        case SettingsSaveOutcome::Refused:
            ShowInfo(this, result.message);
            reject();
            return;
        case SettingsSaveOutcome::Invalid: {
            ShowWarning(this, result.message);
            QWidget* field = fieldWidget(result.field);
            // The page comes forward before the focus moves, since a field on a hidden tab could
            // not show it. The text is then selected so that typing replaces the bad value.
            tabs_->setCurrentIndex(0);
            field->setFocus(Qt::OtherFocusReason);
            if (auto* edit = qobject_cast<QLineEdit*>(field))
                edit->selectAll();
            else if (auto* spin = qobject_cast<QSpinBox*>(field))
                spin->selectAll();
            return;
        }
        // Stays open with the edits intact, so the user can try again or cancel.
        case SettingsSaveOutcome::Failed:
            ShowWarning(this, result.message);
            return;
        case SettingsSaveOutcome::Saved:
            // The timer is told only after a successful save, so edits that were refused or failed
            // never reach it.
            if (schedule_)
                schedule_->applySettings();
            // A warning here accompanies settings that were saved, so the dialog still closes as
            // accepted.
            if (!result.warning.isEmpty())
                ShowWarning(this, result.warning);
            accept();
            return;
    }
}

// Returns only once the dialog is closed. The dialog lives on the stack, so context and schedule
// need to stay alive just for this call.
void TfrmOptions::Open(AppContext& context, QWidget* parent, ScheduleTimer* schedule,
                       std::function<bool()> searching) {
    TfrmOptions dialog(context, parent, schedule, std::move(searching));
    dialog.exec();
}

}  // namespace torvane
