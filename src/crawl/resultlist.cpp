#include "crawl/resultlist.h"

namespace torvane {

ResultListModel::ResultListModel(QObject* parent) : QAbstractTableModel(parent) {}

void ResultListModel::append(CompanyRow row) {
    const int n = count();
    beginInsertRows(QModelIndex(), n, n);
    rows_.push_back(std::move(row));
    endInsertRows();
}

void ResultListModel::clear() {
    if (rows_.empty())
        return;
    beginResetModel();
    rows_.clear();
    endResetModel();
}

int ResultListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

int ResultListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant ResultListModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= count())
        return {};
    const CompanyRow& r = rows_[static_cast<size_t>(index.row())];
    const std::string* cols[] = {nullptr,     &r.name, &r.tel, &r.fax,      &r.address,
                                 &r.postcode, &r.lxr,  &r.zw,  &r.mobile,   &r.jyfw,
                                 &r.email,    &r.url,  &r.jj,  &r.notefrom, &r.engineId};
    const int c = index.column();
    if (c == 0)
        return QString::number(index.row() + 1);
    if (c < 15)
        return QString::fromStdString(*cols[c]);
    return QString::fromStdString(r.cs[c - 15]);
}

QVariant ResultListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    static const char* const kHeaders[15] = {"序号",     "公司名称", "联系电话", "传真", "联系地址",
                                             "邮政编码", "联系人",   "职务",     "手机", "主营业务",
                                             "邮件地址", "公司主页", "简介",     "来源", "引擎ID"};
    if (section < 0 || section >= kColumnCount)
        return {};
    if (section < 15)
        return QString::fromUtf8(kHeaders[section]);
    return QStringLiteral("附加%1").arg(section - 14);
}

}  // namespace torvane
