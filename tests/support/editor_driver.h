// Driving the engine editor EngineEditor in QtTest as a user would: its tabs, its template list and
// the template memo.
#pragma once

#include <QPlainTextEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QtTest>

#include "authoring/ui/engineeditor.h"
#include "support/widget_driver.h"

namespace torvane::testing {

inline void ClickTab(QTabWidget* tabs, int index) {
    QTabBar* bar = tabs->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
}

// A click (or a double click) on a cell of a list.
inline void ClickCell(QAbstractItemView* view, const QModelIndex& index, bool twice = false) {
    view->scrollTo(index);
    const QPoint at = view->visualRect(index).center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    if (twice)
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
}

// The row of an editor list (lstCom, lsvTest) showing that caption under "字段名称"; -1 when none.
inline int RowOfCaption(QTableWidget* list, const QString& caption) {
    for (int row = 0; row < list->rowCount(); ++row)
        if (list->item(row, 1)->text() == caption)
            return row;
    return -1;
}

// Types a template for the row of that caption into the memo of the tab "采集模板设定" and saves
// it with "保存(&S)".
inline void TypeTemplate(EngineEditor& editor, const QString& caption, const QString& text) {
    ClickTab(Child<QTabWidget>(&editor, "pgcTesk"), EngineEditor::kTemplateTab);
    auto* list = Child<QTableWidget>(&editor, "lstCom");
    const int row = RowOfCaption(list, caption);
    QVERIFY2(row >= 0, qPrintable(caption));
    ClickCell(list, list->model()->index(row, 1));
    auto* memo = Child<QPlainTextEdit>(&editor, "mmoComTemplate");
    memo->setFocus();
    QTest::keyClick(memo, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(memo, Qt::Key_Delete);
    TypeText(memo, text);
    QVERIFY(ClickButton(&editor, QStringLiteral("保存(&S)")));
}

// The template the list of the tab "采集模板设定" shows for the row of that caption.
inline QString TemplateShown(EngineEditor& editor, const QString& caption) {
    auto* list = Child<QTableWidget>(&editor, "lstCom");
    const int row = RowOfCaption(list, caption);
    return row >= 0 ? list->item(row, 2)->text() : QStringLiteral("<no row>");
}

}  // namespace torvane::testing
