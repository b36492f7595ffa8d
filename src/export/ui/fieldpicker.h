// The field picker "自定义导出字段": the captions of the export's field list on the left
// ("字段列表："), the chosen ones on the right ("您选择的字段："), moved between them with ">>", ">",
// "<", "<<" or a double click.
#pragma once

#include <QDialog>
#include <QString>

class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace torvane {

class TfrmExportFields : public QDialog {
    Q_OBJECT
public:
    // fieldList: the comma-separated captions chosen at the start (empty: none).
    explicit TfrmExportFields(const QString& fieldList, QWidget* parent = nullptr);

    // After "确定(&O)": the chosen captions joined with commas; empty after "取消(&C)".
    QString fieldList() const { return result_; }

    QListWidget* available() const { return available_; }
    QListWidget* chosen() const { return chosen_; }
    QPushButton* allButton() const { return all_; }        // ">>"
    QPushButton* addButton() const { return add_; }        // ">"
    QPushButton* removeButton() const { return remove_; }  // "<"
    QPushButton* clearButton() const { return clear_; }    // "<<"
    QPushButton* okButton() const { return ok_; }
    QPushButton* cancelButton() const { return cancel_; }

    // Opens the picker modally; the field list chosen, or empty text.
    static QString Pick(const QString& fieldList, QWidget* parent);

private:
    void chooseAll();
    void chooseSelected();
    void returnSelected();
    void returnAll();
    void onOk();

    QListWidget* available_;
    QListWidget* chosen_;
    QPushButton* all_;
    QPushButton* add_;
    QPushButton* remove_;
    QPushButton* clear_;
    QPushButton* ok_;
    QPushButton* cancel_;
    QString result_;
};

}  // namespace torvane
