// The column chooser "显示/隐藏列": the captions of the record's columns but the name, each checked
// when the setting "showfield" lists it. Checking or unchecking shows or hides the grid's column at
// once (a caption the grid has no column for changes nothing on screen); the window writes the
// checked captions into "showfield" when the dialog closes.
#pragma once

#include <QDialog>
#include <QStringList>

class QListWidget;

namespace torvane {

class ColumnChooserDialog : public QDialog {
    Q_OBJECT
public:
    ColumnChooserDialog(const QString& showField, QWidget* parent = nullptr);

    QListWidget* list() const { return list_; }
    // The checked captions in list order.
    QStringList checkedCaptions() const;

signals:
    void columnToggled(const QString& caption, bool shown);

private:
    QListWidget* list_;
};

// The captions the chooser lists, in the record's column order: every caption of the query tool
// but the name.
QStringList ChooserCaptions();

}  // namespace torvane
