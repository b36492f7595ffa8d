// The record maintenance commands of the main window: "过滤重复数据(&S)" (Tools menu) and the
// toolbar button "过滤" open the duplicate filter, "格式化记录(&F)" the formatting. Both are refused
// while a search runs (the search saves records and counts meanwhile). Neither refreshes the
// record list, as the tools always did; recordsChanged tells the window when records changed.
#pragma once

#include <functional>

#include <QObject>

#include "records/recordscope.h"
#include "store/appcontext.h"

class QAction;
class QWidget;

namespace torvane {

struct TEngineSort;

class RecordToolsController : public QObject {
    Q_OBJECT
public:
    // context outlives the controller; toolContext tells, when a tool opens, which engine and
    // category are selected; dialogs open over owner.
    RecordToolsController(AppContext& context, std::function<ToolContext()> toolContext, QWidget* owner);

    QAction* duplicateAction() const { return actDuplicate_; }  // "过滤重复数据(&S)"
    QAction* filterAction() const { return actFilter_; }        // the toolbar's "过滤"
    QAction* formatAction() const { return actFormat_; }        // "格式化记录(&F)"

    // True while a search runs.
    void setSearchingProbe(std::function<bool()> probe) { searching_ = std::move(probe); }

    void openDuplicateFilter();
    void openFormatting();

signals:
    // The tool deleted or rewrote records.
    void recordsChanged();

private:
    bool refusedWhileSearching(const QString& tool);

    AppContext& app_;
    std::function<ToolContext()> toolContext_;
    QWidget* owner_;
    std::function<bool()> searching_;
    QAction* actDuplicate_;
    QAction* actFilter_;
    QAction* actFormat_;
};

// The tool context of the main window's selection: the engine of the selected row of the active
// engine list (0: none), the selected category node (industry or region categories only) and
// whether the keyword page is active.
ToolContext ToolContextOf(long long engineId, const TEngineSort* node, bool keywordPage);

}  // namespace torvane
