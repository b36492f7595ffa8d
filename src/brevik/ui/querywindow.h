// The query tool's main window "名录查询": the grid dbgrid1 of one page of records (at most 1000,
// found by id bounds), editable in place and written back row by row, the search panel "查询选项",
// the four page buttons, the column chooser, deletion of the selected rows, and the menu "操作(&F)"
// with the export, the operation log and find and replace. The grid's layout is kept in
// "setting.ini" of the data folder, the columns shown in the setting "showfield".
//
// The window reads and edits records while another program's search holds the folder's lock: the
// lock guards searches only; every write of the store waits for another writer up to its time-out.
#pragma once

#include <QMainWindow>

#include <memory>

#include "records/querytool.h"
#include "records/recordview.h"
#include "reports/reportdata.h"

class QLabel;
class QPushButton;
class QTableView;

namespace torvane::reports {
class ReportPrinting;
}

namespace torvane {

class AppContext;
class SearchPanel;
class WaitWindow;

class QueryWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit QueryWindow(AppContext& app, QWidget* parent = nullptr);
    ~QueryWindow() override;

    QTableView* grid() const { return grid_; }
    RecordPageModel* model() const { return model_; }
    SearchPanel* searchPanel() const { return panel_; }
    QPushButton* searchTab() const { return tab_; }
    QLabel* pageLabel() const { return pageLabel_; }
    QLabel* countLabel() const { return countLabel_; }
    const ToolPager& pager() const { return pager_; }
    WaitWindow* waitWindow() const { return wait_; }

    // The grid column of a caption; -1 when the grid has none.
    int columnOfCaption(const QString& caption) const;
    // The grid's columns as the user sees them: visible ones, in their display order.
    std::vector<RecordModelColumn> visibleColumns() const;
    // The file the grid's layout is kept in.
    QString layoutFile() const;
    // What the print commands print: every grid column in display order (caption, width, shown or
    // not), the page's records in the grid's order, the current row.
    reports::ReportData reportData() const;
    reports::ReportPrinting& printing() const { return *printing_; }

    // The commands, as the buttons and menu items run them.
    void runSearch();
    void deleteSelectedRows();
    void openColumnChooser();
    void openRecordEditor();
    void exportPage();
    void openOperationLog();
    void openFindReplace();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildMenus();
    void applyShowField();
    void restoreLayout();
    bool saveLayout();
    void movePage(ToolPager::Outcome (ToolPager::*move)(const ToolSearch&));
    void showPage(ToolPager::Outcome outcome);
    void placeSearchPanel();
    void editFailed(const QString& message);
    // A failure the user is to read: a message box, the status bar and the log file.
    void reportFailure(const QString& text);

    AppContext& app_;
    ToolPager pager_;
    RecordPageModel* model_;
    QTableView* grid_;
    SearchPanel* panel_;
    QPushButton* tab_;
    QWidget* dockHost_;
    QLabel* pageLabel_;
    QLabel* countLabel_;
    WaitWindow* wait_;
    std::unique_ptr<reports::ReportPrinting> printing_;
};

}  // namespace torvane
