// TfrmDuplicate, caption "过滤重复数据": the three-page wizard of the duplicate filter. Page 1 picks
// the field and the range, page 2 shows the filter running, page 3 reports the number found.
// "下一步(&N)>" becomes "完成(&C)" on the last page and closes the dialog; "取消(&C)" (and closing
// the window) before the last page asks "过滤操作尚未完成，您确定要退出吗?".
#pragma once

#include <QDialog>

#include <optional>

#include "records/duplicates.h"
#include "records/recordscope.h"
#include "records/ui/dialogparts.h"
#include "store/appcontext.h"

class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStackedWidget;

namespace torvane {

class TfrmDuplicate : public QDialog {
    Q_OBJECT
public:
    // context outlives the dialog; tool tells which engine and category "当前引擎" and "当前分类" mean.
    TfrmDuplicate(AppContext& context, const ToolContext& tool, QWidget* parent = nullptr);

    // What the run found; valid once the last page shows.
    const DuplicateRemoval& removal() const { return removal_; }

    QListWidget* lstField = nullptr;     // "请选择过滤重复字段："
    QRadioButton* rbAll = nullptr;       // "所有数据"
    QRadioButton* rbEngine = nullptr;    // "当前引擎"
    QRadioButton* rbCategory = nullptr;  // "当前分类"
    QStackedWidget* pages = nullptr;
    QProgressBar* progress = nullptr;
    QLabel* lblProgress = nullptr;  // "正在查询：" i "/" n
    QLabel* lblReport = nullptr;    // "共删除[" n "]条重复记录"
    QPushButton* btnNext = nullptr;
    QPushButton* btnCancel = nullptr;

public slots:
    void reject() override;

private:
    void next();
    void run();
    void showStep(DuplicateStep step, long long done, long long total);

    AppContext& app_;
    std::optional<RangeChoice> range_;
    std::vector<DuplicateFieldChoice> choices_;
    DuplicateRemoval removal_;
    bool running_ = false;
};

}  // namespace torvane
