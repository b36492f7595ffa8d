// TemplateTestWindow "采集模板匹配测试": the template test window. One window for the whole run, shown
// without blocking the main window and kept above it: a template of regular-expression
// alternatives tried on typed text ("测试字符匹配") or on a downloaded page ("测试网站页面匹配",
// fetched off the window thread), with the result under "测试结果：".
#pragma once

#include <QFutureWatcher>
#include <QWidget>

#include <string>

#include "authoring/templatetest.h"
#include "fetch/fetch.h"

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace torvane {

class TemplateTestWindow : public QWidget {
    Q_OBJECT
public:
    // options: how pages are fetched (time-out, cookie file).
    explicit TemplateTestWindow(FetchOptions options, QWidget* parent = nullptr);

    // "测试(&T)".
    void test();
    bool busy() const { return watcher_.isRunning(); }

signals:
    // A test has shown its result (tests wait for it).
    void tested();

private:
    void showResult(const std::string& input);

    FetchOptions options_;
    QRadioButton* rbText_ = nullptr;
    QRadioButton* rbPage_ = nullptr;
    QLineEdit* edtUrl_ = nullptr;
    QRadioButton* rbWininet_ = nullptr;
    QRadioButton* rbSocket_ = nullptr;
    QCheckBox* chkUtf8_ = nullptr;
    QPlainTextEdit* mmoSource_ = nullptr;
    QPlainTextEdit* mmoTemplate_ = nullptr;
    QPlainTextEdit* mmoResult_ = nullptr;
    QPushButton* btnTest_ = nullptr;
    QFutureWatcher<TestPage> watcher_;
    QString runningTemplate_;
};

}  // namespace torvane
