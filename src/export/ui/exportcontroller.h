// The export commands of the main window. "导出数据(&E)" of the first menu, the toolbar's
// "导出数据", the entry "导出查询结果" of the customer-management group and the engine lists'
// pop-up menu open the export dialog "导出数据"; the list exports "导出邮件列表(&M)",
// "导出电话列表(&P)", "导出传真列表(&F)", "导出手机号码列表(&M)" and "导出自定义信息" write the
// records of the result view to a text file.
//
// The main window creates the controller, puts its actions into its menus and toolbar, and tells
// it through the probe what is selected when a command runs.
#pragma once

#include <QList>
#include <QObject>

#include <functional>

#include "export/recordexport.h"
#include "export/ui/exportdialog.h"
#include "store/appcontext.h"

class QAction;
class QWidget;

namespace torvane {

class ExportJob;
class RecordView;

class ExportController : public QObject {
    Q_OBJECT
public:
    // What the window has selected when a command runs. The favourites folder, when the probe
    // gives none, is the one the result view showed last.
    using OriginProbe = std::function<ExportOrigin()>;

    // context and view outlive the controller; window owns the dialogs.
    ExportController(AppContext& context, RecordView& view, QWidget* window, OriginProbe origin);
    ~ExportController() override;

    QAction* exportAction() const { return actExport_; }          // "导出数据(&E)"
    QAction* toolbarAction() const { return actToolbar_; }        // "导出数据"
    QList<QAction*> listActions() const { return listActions_; }  // the five list exports

    // Opens the export dialog on what is selected now.
    void openExportDialog();
    // A list export: nothing without a selected engine row; otherwise asks for the text file and
    // writes the records of the result view (every page) off the window thread, with the busy
    // cursor, then says how many lines it wrote, or that it found none and wrote no file. False
    // when it did not start.
    bool exportList(ContactList list);
    bool isListExportRunning() const;

signals:
    // A list export ended (after its message, if any).
    void listExportFinished(const ExportResult& result);

private:
    ExportOrigin origin() const;
    void onListExported();

    AppContext& app_;
    RecordView& view_;
    QWidget* window_;
    OriginProbe probe_;
    long long lastFolder_ = 0;
    QAction* actExport_;
    QAction* actToolbar_;
    QList<QAction*> listActions_;
    ExportJob* job_;
    QString listTemplate_;
    ExportResult listResult_;
};

}  // namespace torvane
