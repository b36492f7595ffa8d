// The settings dialog "选项" with its tabs " 常规选项 " and " 计划任务 ". The rules (filling, checks,
// writing) are in shell/settingsform.h; this window only moves values between them and its
// controls.
#pragma once

#include <array>
#include <functional>

#include <QDialog>
#include <QString>

#include "shell/settingsform.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTimeEdit;
class QTreeWidget;

namespace torvane {

class ScheduleTimer;

class TfrmOptions : public QDialog {
    Q_OBJECT
public:
    // schedule: the main window's schedule timer, switched after a save (may be null). searching:
    // whether a search runs now; "确定" refuses to save while it does.
    // context outlives the dialog.
    explicit TfrmOptions(AppContext& context, QWidget* parent = nullptr, ScheduleTimer* schedule = nullptr,
                         std::function<bool()> searching = {});

    // The engine picker that "添加(&A)" opens (the "任务列表" window by default).
    void setEnginePicker(std::function<QString(QWidget*)> picker) { picker_ = std::move(picker); }
    // The program the start-at-login entry starts (this executable by default).
    void setProgramPath(const QString& path) { programPath_ = path; }

    // The values of the controls.
    SettingsForm form() const;
    // The engine ids of the schedule tab's list, as they would be stored.
    QString engineIds() const { return engineIds_; }

    QTabWidget* tabs() const { return tabs_; }
    QTreeWidget* engineList() const { return lsvTesk_; }
    std::array<QCheckBox*, 7> weekdayBoxes() const { return chkWeek_; }

    // The settings dialog, opened modally.
    static void Open(AppContext& context, QWidget* parent, ScheduleTimer* schedule,
                     std::function<bool()> searching);

private:
    void buildGeneralTab(QWidget* page);
    void buildScheduleTab(QWidget* page);
    void setForm(const SettingsForm& form);
    void reloadEngineList();
    void onAdd();
    void onDelete();
    void onClear();
    void onOk();
    QWidget* fieldWidget(SettingsField field) const;

    AppContext& app_;
    ScheduleTimer* schedule_;
    std::function<bool()> searching_;
    std::function<QString(QWidget*)> picker_;
    QString programPath_;
    QString engineIds_;

    QTabWidget* tabs_ = nullptr;
    // " 常规选项 "
    QSpinBox* spnMaxThread_ = nullptr;
    QSpinBox* spnMaxSearch_ = nullptr;
    QSpinBox* spnTimeOut_ = nullptr;
    QCheckBox* chkQYSLXZ_ = nullptr;
    QSpinBox* spnSLXZ_ = nullptr;
    QSpinBox* spnTopSecond_ = nullptr;
    QComboBox* cboAutoSave_ = nullptr;
    QSpinBox* spnMaxPerPage_ = nullptr;
    QCheckBox* chkPory_ = nullptr;
    QLineEdit* edtPoryAddress_ = nullptr;
    QLineEdit* edtPoryPort_ = nullptr;
    QCheckBox* chkAutoStart_ = nullptr;
    QCheckBox* chkAutoGJTX_ = nullptr;
    QComboBox* cboAutoGJIndex_ = nullptr;
    // " 计划任务 "
    QCheckBox* chkTeskAuto_ = nullptr;
    QTimeEdit* tedStartTime_ = nullptr;
    QCheckBox* chkTeskAutoEnd_ = nullptr;
    QTimeEdit* tedEndTime_ = nullptr;
    std::array<QCheckBox*, 7> chkWeek_{};
    QTreeWidget* lsvTesk_ = nullptr;
    QPushButton* btnAdd_ = nullptr;
    QPushButton* btnDelete_ = nullptr;
    QPushButton* btnClear_ = nullptr;
    QPushButton* btnOk_ = nullptr;
    QPushButton* btnCancel_ = nullptr;
};

}  // namespace torvane
