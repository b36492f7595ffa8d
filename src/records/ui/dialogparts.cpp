/*
 * Makes the buttons and the range choice that record dialogs share. RangeChoice copies the tool
 * context when built, enables its radio buttons from that copy and later turns the checked one
 * into a scope with the same copy, so a selection changed meanwhile has no effect.
 */
#include "records/ui/dialogparts.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QPushButton>
#include <QRadioButton>

namespace torvane {

QPushButton* DialogButton(const QString& text, const QString& objectName, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    return button;
}

QHBoxLayout* ButtonRow(QPushButton* ok, QPushButton* cancel) {
    auto* row = new QHBoxLayout;
    // The stretch comes first and takes the spare width, pushing both buttons to the right.
    row->addStretch();
    row->addWidget(ok);
    row->addWidget(cancel);
    return row;
}

RangeChoice::RangeChoice(QWidget* owner, QBoxLayout* row, const ToolContext& tool,
                         KeywordPageCategory keywordPage)
    : all(new QRadioButton(QStringLiteral("所有数据"))),
      engine(new QRadioButton(QStringLiteral("当前引擎"))),
      category(new QRadioButton(QStringLiteral("当前分类"))),
      tool_(tool),
      keywordPage_(keywordPage) {
    // A QButtonGroup is exclusive by default, so checking one button unchecks the others.
    auto* group = new QButtonGroup(owner);
    for (QRadioButton* b : {all, engine, category}) {
        group->addButton(b);
        row->addWidget(b);
    }
    all->setChecked(true);
    engine->setEnabled(RangeOffered(tool_, RecordRange::CurrentEngine, keywordPage_));
    category->setEnabled(RangeOffered(tool_, RecordRange::CurrentCategory, keywordPage_));
}

RecordScope RangeChoice::scope() const {
    // Without engine or category checked, the range is All.
    const RecordRange range = engine->isChecked()     ? RecordRange::CurrentEngine
                              : category->isChecked() ? RecordRange::CurrentCategory
                                                      : RecordRange::All;
    return ScopeOfRange(tool_, range, keywordPage_);
}

}  // namespace torvane
