// The engine picker "任务列表": every engine with a check box; "确定(&O)" returns the ids of the
// ticked rows in list order, joined with commas.
#pragma once

#include <QDialog>

#include <QString>
#include "store/store.h"

class QTreeWidget;
class QPushButton;

namespace torvane {

class TfrmTaskList : public QDialog {
    Q_OBJECT
public:
    explicit TfrmTaskList(EngineStore& store, QWidget* parent = nullptr);

    // Ids of the ticked rows after "确定"; empty after "取消".
    QString selectedIds() const { return selectedIds_; }

    QTreeWidget* list() const { return list_; }
    QPushButton* okButton() const { return ok_; }
    QPushButton* cancelButton() const { return cancel_; }

    // Opens the picker modally; the ids picked, or empty text.
    static QString pick(EngineStore& store, QWidget* parent);

private:
    void onOk();

    QTreeWidget* list_;
    QPushButton* ok_;
    QPushButton* cancel_;
    QString selectedIds_;
};

}  // namespace torvane
