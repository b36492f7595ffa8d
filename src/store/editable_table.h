// An editable table over the calling thread's connection (engine in main.jdb, mailmb in
// cominfo.jdb): rows are read with a filter and an order, changed, appended, and written back
// with Post. Changes stay in memory until Post.
#pragma once

#include <QSqlTableModel>
#include <QString>
#include <QVariant>

#include "store/database.h"

namespace torvane {

class EditableTable : public QSqlTableModel {
public:
    EditableTable(DbFile file, const QString& table, QObject* parent = nullptr);

    // Order of the rows as a column list ("sort,name", "id DESC"); empty: the table's order.
    // Takes effect on the next select().
    void SetOrder(const QString& columns);

    // Row of the record whose id column equals id; -1 when there is none.
    int Locate(qint64 id, const QString& idColumn = QStringLiteral("id")) const;

    // Appends an empty row and returns its index.
    int Append();

    QVariant Get(int row, const QString& column) const;
    bool Set(int row, const QString& column, const QVariant& value);

    // Writes every change; false (and the changes kept) when the database refuses them.
    bool Post();

protected:
    QString orderByClause() const override;

private:
    QString order_;
};

}  // namespace torvane
