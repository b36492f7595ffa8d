/*
 * Offers the maintenance tools as actions and runs their dialogs. Each command first asks the
 * search probe through refusedWhileSearching(), then calls toolContext_ for the selection as it is
 * at that moment, runs the dialog modally over the owner, and emits recordsChanged if the dialog
 * reports changed records. Without a probe nothing is refused.
 */
#include "records/ui/recordtoolscontroller.h"

#include <QAction>

#include "authoring/categorytree.h"
#include "records/ui/duplicatedialog.h"
#include "records/ui/formatdialog.h"
#include "widgets/messagebox.h"

namespace torvane {

// The owner is also the QObject parent, so it deletes the controller and, with it, the actions.
RecordToolsController::RecordToolsController(AppContext& context, std::function<ToolContext()> toolContext,
                                             QWidget* owner)
    : QObject(owner), app_(context), toolContext_(std::move(toolContext)), owner_(owner) {
    actDuplicate_ = new QAction(QStringLiteral("过滤重复数据(&S)"), this);
    actFilter_ = new QAction(QStringLiteral("过滤"), this);
    actFormat_ = new QAction(QStringLiteral("格式化记录(&F)"), this);
    connect(actDuplicate_, &QAction::triggered, this, &RecordToolsController::openDuplicateFilter);
    connect(actFilter_, &QAction::triggered, this, &RecordToolsController::openDuplicateFilter);
    connect(actFormat_, &QAction::triggered, this, &RecordToolsController::openFormatting);
}

bool RecordToolsController::refusedWhileSearching(const QString& tool) {
    if (!searching_ || !searching_())
        return false;
    ShowInfo(owner_, QStringLiteral("正在搜索中，不能%1，请先停止搜索").arg(tool));
    return true;
}

void RecordToolsController::openDuplicateFilter() {
    if (refusedWhileSearching(QStringLiteral("过滤重复数据")))
        return;
    TfrmDuplicate dialog(app_, toolContext_(), owner_);
    dialog.exec();
    // The dialog's result code is not consulted: deletions count however it was closed.
    if (dialog.removal().deleted > 0)
        emit recordsChanged();
}

void RecordToolsController::openFormatting() {
    if (refusedWhileSearching(QStringLiteral("格式化记录")))
        return;
    TfrmFormat dialog(app_, toolContext_(), owner_);
    if (dialog.exec() == QDialog::Accepted && dialog.changed() > 0)
        emit recordsChanged();
}

// At most one of industryId and regionId is set. A null node, an id of 0 or below, or another kind
// leaves both at their defaults.
ToolContext ToolContextOf(long long engineId, const TEngineSort* node, bool keywordPage) {
    ToolContext context;
    context.engineId = engineId;
    context.keywordPage = keywordPage;
    if (node && node->id > 0) {
        if (node->kind == kSortIndustry)
            context.industryId = node->id;
        else if (node->kind == kSortRegion)
            context.regionId = node->id;
    }
    return context;
}

}  // namespace torvane
