/*
 * Shows the tips of a file one at a time and remembers where the reader stopped. The constructor
 * builds the controls, then reads the tips and the stored state, and showTip() puts the tip at
 * index_ into the label. The next button moves index_, and done() writes index_ and the box back
 * to the store. WantedAtStart() reads the same stored state without creating a window, so a caller
 * can decide first whether to call OpenTips().
 */
#include "shell/ui/tips.h"

#include <QCheckBox>
#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "shell/tips.h"
#include "widgets/messagebox.h"

namespace torvane {

TfrmTips::TfrmTips(SettingsStore& store, const QString& tipsFile, QWidget* parent)
    : QDialog(parent,
              Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowCloseButtonHint | Qt::WindowTitleHint),
      store_(store) {
    setWindowTitle(QStringLiteral("小提示"));
    setModal(false);

    auto* layout = new QVBoxLayout(this);
    auto* body = new QHBoxLayout;
    auto* bulb = new QLabel;
    bulb->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
    bulb->setAlignment(Qt::AlignTop);
    body->addWidget(bulb);
    auto* text = new QVBoxLayout;
    auto* heading = new QLabel(QStringLiteral("你知道吗？"));
    QFont big = heading->font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() * 1.25);
    heading->setFont(big);
    text->addWidget(heading);
    tip_ = new QLabel;
    // Plain text keeps Qt from taking a tip that contains angle brackets for rich text.
    tip_->setTextFormat(Qt::PlainText);
    tip_->setWordWrap(true);
    tip_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    tip_->setMinimumSize(340, 110);
    tip_->setFrameShape(QFrame::StyledPanel);
    tip_->setMargin(8);
    // The role only shows because the label also fills its own background; a label is transparent
    // otherwise.
    tip_->setBackgroundRole(QPalette::Base);
    tip_->setAutoFillBackground(true);
    text->addWidget(tip_, 1);
    body->addLayout(text, 1);
    layout->addLayout(body, 1);

    auto* bottom = new QHBoxLayout;
    showAtStart_ = new QCheckBox(QStringLiteral("软件启动时显示本窗口"));
    showAtStart_->setChecked(true);
    next_ = new QPushButton(QStringLiteral("下一条(&N)"));
    ok_ = new QPushButton(QStringLiteral("确定(&O)"));
    ok_->setDefault(true);
    bottom->addWidget(showAtStart_);
    bottom->addStretch();
    bottom->addWidget(next_);
    bottom->addWidget(ok_);
    layout->addLayout(bottom);
    connect(next_, &QPushButton::clicked, this, [this] {
        index_ = NextTipIndex(index_, static_cast<int>(tips_.size()));
        showTip();
    });
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);

    // Without the file the window stays empty; a file that cannot be read says why.
    if (Result<QStringList> read = ReadTips(tipsFile); read)
        tips_ = *read;
    else
        ShowWarning(this, QStringLiteral("读取小提示失败：%1").arg(read.status().message()));
    Result<TipsState> state = ReadTipsState(store_);
    if (!state)
        ShowWarning(this, QStringLiteral("读取小提示设置失败：%1").arg(state.status().message()));
    // After a failed read the defaults of TipsState stand in, so the window still opens with a
    // usable index and box.
    const TipsState shown = state.valueOr(TipsState{});
    showAtStart_->setChecked(shown.showAtStart);
    index_ = FirstTipIndex(shown.hitIndex, static_cast<int>(tips_.size()));
    next_->setEnabled(tips_.size() > 1);
    showTip();
}

void TfrmTips::showTip() {
    // With no tips index_ is not below the size, and the label is cleared instead of at() being
    // called out of range.
    tip_->setText(index_ < tips_.size() ? tips_.at(index_) : QString());
}

// The OK button, Esc and the window's close button all end here. saved_ is set before the write,
// so a second call while the first is still busy, or after a failed write, neither writes nor
// warns again. A failed write does not keep the window open.
void TfrmTips::done(int result) {
    if (!saved_) {
        saved_ = true;
        if (Status s = WriteTipsState(store_, index_, showAtStart_->isChecked()); !s.ok())
            ShowWarning(this, QStringLiteral("保存小提示设置失败：%1").arg(s.message()));
    }
    QDialog::done(result);
}

bool TfrmTips::WantedAtStart(SettingsStore& store, QWidget* owner) {
    Result<TipsState> state = ReadTipsState(store);
    if (!state) {
        ShowWarning(owner, QStringLiteral("读取小提示设置失败：%1").arg(state.status().message()));
        return false;
    }
    return state->showAtStart;
}

TfrmTips* OpenTips(SettingsStore& store, const QString& dataFolder, QWidget* parent) {
    auto* tips = new TfrmTips(store, QDir(dataFolder).filePath(TipsFileName()), parent);
    // Closing deletes the window, also through the OK button, so the returned pointer dangles from
    // then on; a caller that keeps it needs a QPointer.
    tips->setAttribute(Qt::WA_DeleteOnClose);
    tips->show();
    tips->raise();
    tips->activateWindow();
    return tips;
}

}  // namespace torvane
