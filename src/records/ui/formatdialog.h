// TfrmFormat, caption "格式化记录": the layouts of telephone and fax numbers, lower case for e-mail
// and web addresses, and the range. "确定(&O)" refuses a choice that formats nothing ("请至少选择一个
// 格式化条件"), then formats with the progress line "正在处理：" i "/" n, says "格式化记录完成" and
// closes. A failure (nothing is then changed) is shown and the dialog stays open.
#pragma once

#include <QDialog>

#include <optional>

#include "records/recordformat.h"
#include "records/recordscope.h"
#include "records/ui/dialogparts.h"
#include "store/appcontext.h"

class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace torvane {

class TfrmFormat : public QDialog {
    Q_OBJECT
public:
    // context outlives the dialog; tool tells which engine and category "当前引擎" and "当前分类" mean.
    TfrmFormat(AppContext& context, const ToolContext& tool, QWidget* parent = nullptr);

    // The records the last run changed.
    long long changed() const { return changed_; }

    QListWidget* lstTel = nullptr;       // "电话格式："
    QListWidget* lstFax = nullptr;       // "传真格式："
    QCheckBox* chkEmail = nullptr;       // "Email格式：" "全部转化为小写字母"
    QCheckBox* chkUrl = nullptr;         // "网址格式：" "全部转化为小写字母"
    QRadioButton* rbAll = nullptr;       // "所有数据"
    QRadioButton* rbEngine = nullptr;    // "当前引擎"
    QRadioButton* rbCategory = nullptr;  // "当前分类"
    QLabel* lblProgress = nullptr;       // "正在处理：" i "/" n
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

public slots:
    void accept() override;
    void reject() override;

private:
    FormatChoice choice() const;

    AppContext& app_;
    std::optional<RangeChoice> range_;
    long long changed_ = 0;
    bool running_ = false;
};

}  // namespace torvane
