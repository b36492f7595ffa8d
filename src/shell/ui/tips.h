// The tips window "小提示" (rules in shell/tips.h): "你知道吗？", the tip, "下一条(&N)", "确定(&O)"
// and the box "软件启动时显示本窗口"; always on top, not modal. Closing it stores the tip shown last
// and the box.
#pragma once

#include <QDialog>
#include <QStringList>

class QCheckBox;
class QLabel;
class QPushButton;

namespace torvane {

class SettingsStore;

class TfrmTips : public QDialog {
    Q_OBJECT
public:
    // Loads the tips of tipsFile and the stored state; a failure to read either is shown (the
    // window then shows what it could read). store outlives the window.
    TfrmTips(SettingsStore& store, const QString& tipsFile, QWidget* parent = nullptr);

    int index() const { return index_; }
    const QStringList& tips() const { return tips_; }
    QLabel* tipLabel() const { return tip_; }
    QPushButton* nextButton() const { return next_; }
    QPushButton* okButton() const { return ok_; }
    QCheckBox* showAtStartBox() const { return showAtStart_; }

    // Whether the window is to open at start: "ShowHint" is on (or was never stored). A failure to
    // read is shown and counts as off.
    static bool WantedAtStart(SettingsStore& store, QWidget* owner);

protected:
    void done(int result) override;

private:
    void showTip();

    SettingsStore& store_;
    QStringList tips_;
    int index_ = 0;
    bool saved_ = false;
    QLabel* tip_ = nullptr;
    QPushButton* next_ = nullptr;
    QPushButton* ok_ = nullptr;
    QCheckBox* showAtStart_ = nullptr;
};

// Opens the tips window of the data folder (not modal; it deletes itself when closed).
TfrmTips* OpenTips(SettingsStore& store, const QString& dataFolder, QWidget* parent);

}  // namespace torvane
