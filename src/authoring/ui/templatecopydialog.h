// TemplateCopyDialog "复制": copies the field templates shown in the engine editor to other engines. "查询"
// lists the engines whose name begins with "关键字：" (every engine for an empty key); the checked
// ones take the templates on "确定(&O)", and the dialog stays open for more.
#pragma once

#include <QDialog>

#include <vector>

#include "authoring/engineform.h"

class QLineEdit;
class QListWidget;

namespace torvane {

class TemplateCopyDialog : public QDialog {
    Q_OBJECT
public:
    // rows: the editor's template list as shown. store outlives the dialog.
    TemplateCopyDialog(EngineStore& store, const QString& key, std::vector<TemplateRow> rows,
                       QWidget* parent = nullptr);

signals:
    // Engines were changed: the main window re-reads its engine lists.
    void templatesCopied();

private:
    void query();
    void copy();

    EngineStore& store_;
    std::vector<TemplateRow> rows_;
    QLineEdit* edtKey_ = nullptr;
    QListWidget* chkList_ = nullptr;
    bool queried_ = false;
};

}  // namespace torvane
