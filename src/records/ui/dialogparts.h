// Pieces the record windows share: a named dialog button, the row of the confirming and the
// cancelling button, and the range choice of the record tools.
#pragma once

#include <QString>

#include "records/recordscope.h"

class QBoxLayout;
class QHBoxLayout;
class QPushButton;
class QRadioButton;
class QWidget;

namespace torvane {

// A button with its caption and object name (tests find it by the name).
QPushButton* DialogButton(const QString& text, const QString& objectName, QWidget* parent = nullptr);
// The buttons right-aligned in one row.
QHBoxLayout* ButtonRow(QPushButton* ok, QPushButton* cancel);

// The range choice of the duplicate filter and the formatting: "所有数据" (chosen at first),
// "当前引擎" and "当前分类", the last two enabled only when the window's selection names them.
class RangeChoice {
public:
    // Adds the three buttons to row, grouped so that one is chosen; owner owns the group.
    RangeChoice(QWidget* owner, QBoxLayout* row, const ToolContext& tool, KeywordPageCategory keywordPage);

    // The scope of the range chosen.
    RecordScope scope() const;

    QRadioButton* all;       // "所有数据"
    QRadioButton* engine;    // "当前引擎"
    QRadioButton* category;  // "当前分类"

private:
    ToolContext tool_;
    KeywordPageCategory keywordPage_;
};

}  // namespace torvane
