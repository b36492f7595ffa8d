#include "authoring/ui/templatetestwindow.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include "authoring/templatetest.h"
#include "util/log.h"
#include "widgets/messagebox.h"

namespace torvane {

TemplateTestWindow::TemplateTestWindow(FetchOptions options, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint), options_(std::move(options)) {
    setObjectName(QStringLiteral("frmMBTest"));
    setWindowTitle(QStringLiteral("采集模板匹配测试"));
    rbText_ = new QRadioButton(QStringLiteral("测试字符匹配"));
    rbText_->setObjectName(QStringLiteral("rbText"));
    rbPage_ = new QRadioButton(QStringLiteral("测试网站页面匹配"));
    rbPage_->setObjectName(QStringLiteral("rbPage"));
    rbText_->setChecked(true);
    edtUrl_ = new QLineEdit;
    edtUrl_->setObjectName(QStringLiteral("edtUrl"));
    auto* way = new QGroupBox(QStringLiteral("打开网页方式"));
    rbWininet_ = new QRadioButton(QStringLiteral("Wininet方式"));
    rbWininet_->setObjectName(QStringLiteral("rbWininet"));
    rbSocket_ = new QRadioButton(QStringLiteral("socket方式"));
    rbSocket_->setObjectName(QStringLiteral("rbSocket"));
    rbWininet_->setChecked(true);
    chkUtf8_ = new QCheckBox(QStringLiteral("UTF-8 编码"));
    chkUtf8_->setObjectName(QStringLiteral("chkUtf8"));
    auto* wayLayout = new QHBoxLayout(way);
    wayLayout->addWidget(rbWininet_);
    wayLayout->addWidget(rbSocket_);
    wayLayout->addWidget(chkUtf8_);
    wayLayout->addStretch();

    mmoSource_ = new QPlainTextEdit;
    mmoSource_->setObjectName(QStringLiteral("mmoSource"));
    mmoTemplate_ = new QPlainTextEdit;
    mmoTemplate_->setObjectName(QStringLiteral("mmoTemplate"));
    mmoTemplate_->setMaximumHeight(90);
    mmoResult_ = new QPlainTextEdit;
    mmoResult_->setObjectName(QStringLiteral("mmoResult"));
    mmoResult_->setReadOnly(true);
    mmoResult_->setMaximumHeight(90);
    btnTest_ = new QPushButton(QStringLiteral("测试(&T)"));
    btnTest_->setObjectName(QStringLiteral("btnTest"));
    auto* btnCancel = new QPushButton(QStringLiteral("取消(&C)"));
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    connect(btnTest_, &QPushButton::clicked, this, &TemplateTestWindow::test);
    connect(btnCancel, &QPushButton::clicked, this, &QWidget::close);

    auto* modeRow = new QHBoxLayout;
    modeRow->addWidget(new QLabel(QStringLiteral("测试方式：")));
    modeRow->addWidget(rbText_);
    modeRow->addWidget(rbPage_);
    modeRow->addWidget(edtUrl_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnTest_);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(modeRow);
    layout->addWidget(way);
    layout->addWidget(mmoSource_, 1);
    layout->addWidget(new QLabel(QStringLiteral("采集模板：")));
    layout->addWidget(mmoTemplate_);
    layout->addWidget(new QLabel(QStringLiteral("测试结果：")));
    layout->addWidget(mmoResult_);
    layout->addLayout(buttons);
    resize(720, 560);

    connect(&watcher_, &QFutureWatcher<TestPage>::finished, this, [this] {
        btnTest_->setEnabled(true);
        unsetCursor();
        const TestPage page = watcher_.result();
        if (!page.ok()) {
            // The source text stays: a page that did not come is no text to test.
            const QString message = PageFailureMessage(page);
            qCWarning(logAuthoring).noquote() << "template test:" << message;
            mmoResult_->clear();
            ShowWarning(this, message);
            emit tested();
            return;
        }
        mmoSource_->setPlainText(QString::fromStdString(page.page));
        showResult(page.page);
    });
}

void TemplateTestWindow::test() {
    if (busy())
        return;
    const bool typedText = rbText_->isChecked();
    if (const auto refused = CheckTemplateTest(typedText, mmoSource_->toPlainText(), edtUrl_->text(),
                                               mmoTemplate_->toPlainText())) {
        ShowInfo(this, *refused);
        return;
    }
    runningTemplate_ = mmoTemplate_->toPlainText();
    if (typedText) {
        showResult(mmoSource_->toPlainText().toStdString());
        return;
    }
    btnTest_->setEnabled(false);
    setCursor(Qt::BusyCursor);
    watcher_.setFuture(
        QtConcurrent::run([url = edtUrl_->text().trimmed().toStdString(), socket = rbSocket_->isChecked(),
                           utf8 = chkUtf8_->isChecked(), options = options_] {
            return FetchTemplateTestPage(url, socket, utf8, options);
        }));
}

void TemplateTestWindow::showResult(const std::string& input) {
    mmoResult_->setPlainText(TemplateTestResult(input, runningTemplate_));
    emit tested();
}

}  // namespace torvane
