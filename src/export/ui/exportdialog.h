// The export dialog "导出数据": the file, the fields, the engines and the range of the records
// to export; "确定(&O)" checks them, counts the records (asking before a .xls export is split
// into files of 60000 records) and runs the export off the window thread with a progress bar
// below the buttons. While it runs "取消(&C)" stops it (the partial file is removed); otherwise
// "取消(&C)" closes the dialog, which stays open after an export for another one.
#pragma once

#include <QDateTime>
#include <QDialog>
#include <QString>

#include <optional>
#include <string>
#include <vector>

#include "export/exportcondition.h"
#include "export/exportfile.h"
#include "store/appcontext.h"

class QButtonGroup;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTimer;

namespace torvane {

class ExportJob;

// What the main window passes to the dialog.
struct ExportOrigin {
    long long engineId = 0;  // the selected engine of the active engine list; 0: none
    // The category selected in the tree: an industry id or a region id (the other 0); both -1
    // when the keyword tab is active, both 0 when nothing is selected; a region id of -2 for the
    // scheduled search's node.
    int industryId = 0;
    int regionId = 0;
    // The query condition of the result list, when the query tab is active and the list shows a
    // query result.
    std::optional<CompanyFilter> query;
    long long folderId = 0;  // the current favourites folder; 0: none
};

// The messages of an export to a spreadsheet or a text file: done, and failed (followed by the
// file and the reason).
inline constexpr char kExportWrittenText[] = "数据导出操作完成";
inline constexpr char kExportFailedText[] = "数据导出操作失败，请检查该文件是否正在使用中";
// An export that found no record to write: no file.
inline constexpr char kExportNoRecordsText[] = "没有符合条件的记录，没有写入任何文件";

// The lines below the message of an export: for one written, how many records and (after a
// split) which files; for one that failed, the file and the reason and, when it had replaced some
// of its files already, those and the ones left from before.
QString ExportWrittenDetail(const ExportResult& result);
QString ExportFailedDetail(const ExportResult& result);

// The filters of the save dialog: "公司信息Excel文件(*.xls)", "公司信息数据库文件(*.db)",
// "公司信息文本文件(*.txt)", then the .xlsx and .csv files.
QStringList ExportFileFilters();

class TfrmExport : public QDialog {
    Q_OBJECT
public:
    // context outlives the dialog.
    TfrmExport(AppContext& context, const ExportOrigin& origin, QWidget* parent = nullptr);
    ~TfrmExport() override;

    bool isExporting() const;

    QLineEdit* fileEdit() const { return edtFile_; }
    QPushButton* browseButton() const { return btnBrowse_; }
    QComboBox* fieldsBox() const { return cboFields_; }
    QPushButton* customButton() const { return btnCustom_; }
    QGroupBox* sitesGroup() const { return grpSites_; }
    QRadioButton* allEnginesButton() const { return rbAllEngines_; }
    QRadioButton* categoryButton() const { return rbCategory_; }
    QRadioButton* engineButton() const { return rbEngine_; }
    QRadioButton* pickedButton() const { return rbPicked_; }
    QLineEdit* enginesEdit() const { return edtEngines_; }
    QPushButton* pickButton() const { return btnPick_; }
    QGroupBox* rangeGroup() const { return grpRange_; }
    QRadioButton* allRecordsButton() const { return rbAllRecords_; }
    QRadioButton* newRecordsButton() const { return rbNewRecords_; }
    QRadioButton* todayButton() const { return rbToday_; }
    QGroupBox* scopeGroup() const { return grpScope_; }
    QRadioButton* queryButton() const { return rbQuery_; }
    QRadioButton* folderButton() const { return rbFolder_; }
    QPushButton* okButton() const { return btnOk_; }
    QPushButton* cancelButton() const { return btnCancel_; }
    QProgressBar* progressBar() const { return progress_; }

public slots:
    void reject() override;

signals:
    // An export ended (written, cancelled or failed), after its message was shown.
    void exportFinished(const ExportResult& result);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void browse();
    void customFields();
    void pickEngines();
    void updatePickButton();
    void onOk();
    // The record condition of the choices; the filter and the columns, or false after a message.
    bool buildExport(CompanyFilter* filter, std::vector<std::string>* columns);
    void startCount();
    void onCounted();
    void startExport();
    void onExported();
    void setBusy(bool busy);

    AppContext& app_;
    const ExportOrigin origin_;

    QLineEdit* edtFile_;
    QPushButton* btnBrowse_;
    QComboBox* cboFields_;
    QPushButton* btnCustom_;
    QGroupBox* grpSites_;
    QRadioButton* rbAllEngines_;
    QRadioButton* rbCategory_;
    QRadioButton* rbEngine_;
    QRadioButton* rbPicked_;
    QLineEdit* edtEngines_;
    QPushButton* btnPick_;
    QGroupBox* grpRange_;
    QRadioButton* rbAllRecords_;
    QRadioButton* rbNewRecords_;
    QRadioButton* rbToday_;
    QGroupBox* grpScope_;
    QRadioButton* rbQuery_;
    QRadioButton* rbFolder_;
    QPushButton* btnOk_;
    QPushButton* btnCancel_;
    QProgressBar* progress_;
    QTimer* progressTimer_;
    ExportJob* job_;

    // The export under way: what it writes, and what the thread found.
    CompanyFilter filter_;
    std::vector<std::string> columns_;
    QString file_;
    Result<long long> count_ = 0LL;
    ExportResult result_;
    bool counting_ = false;
    bool closeWhenDone_ = false;
};

}  // namespace torvane
