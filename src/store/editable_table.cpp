/*
 * Lets callers edit a database table by column name on top of Qt's SQL table model. Constructing
 * one only names the table: a filter and SetOrder come next, then select() loads the rows. Column
 * names are looked up on each call, so an unknown column gives -1, a null value or false.
 */
#include "store/editable_table.h"

#include <QSqlRecord>

namespace torvane {

EditableTable::EditableTable(DbFile file, const QString& table, QObject* parent)
    : QSqlTableModel(parent, Database(file)) {
    setTable(table);
    setEditStrategy(QSqlTableModel::OnManualSubmit);
}

void EditableTable::SetOrder(const QString& columns) {
    // Column names and ASC/DESC only: the order is pasted into the statement.
    static const QString allowed =
        QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_, ");
    // One character outside the list rejects the whole order and leaves the previous one in force.
    for (QChar c : columns) {
        if (!allowed.contains(c))
            return;
    }
    order_ = columns.trimmed();
}

// Called by the base class while select() builds its statement, which is why a new order waits for
// the next select().
QString EditableTable::orderByClause() const {
    if (order_.isEmpty())
        return QSqlTableModel::orderByClause();
    return QStringLiteral("ORDER BY ") + order_;
}

int EditableTable::Locate(qint64 id, const QString& idColumn) const {
    const int col = fieldIndex(idColumn);
    if (col < 0)
        return -1;
    for (int row = 0; row < rowCount(); ++row) {
        // A null id converts to 0, so without the isNull test looking for id 0 would match it.
        if (data(index(row, col)).toLongLong() == id && !data(index(row, col)).isNull())
            return row;
    }
    return -1;
}

int EditableTable::Append() {
    const int row = rowCount();
    insertRecord(-1, record());
    return row;
}

QVariant EditableTable::Get(int row, const QString& column) const {
    const int col = fieldIndex(column);
    return col < 0 ? QVariant() : data(index(row, col));
}

bool EditableTable::Set(int row, const QString& column, const QVariant& value) {
    const int col = fieldIndex(column);
    return col >= 0 && setData(index(row, col), value);
}

bool EditableTable::Post() {
    return submitAll();
}

}  // namespace torvane
