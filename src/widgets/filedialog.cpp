/*
 * Answers the save and open questions through one internal function, which hands the request to an
 * installed hook or else runs a modal QFileDialog, and returns a path or an empty string. Both
 * public entry points overwrite the request's kind, so a value the caller put there has no effect.
 * The hook is one object shared by both kinds of dialog and stays until it is replaced.
 */
#include "widgets/filedialog.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QRegularExpression>

namespace torvane {
namespace {

FileDialogHook& Hook() {
    static FileDialogHook hook;
    return hook;
}

// Qt's file model writes the dates of its column "modified" for the system's locale; the dialog
// shows them for the program's (Chinese) one.
class ProgramLocaleDates : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    // QFileSystemModel orders its columns name, size, type, date, counted from 0.
    static constexpr int kModifiedColumn = 3;

    QVariant data(const QModelIndex& index, int role) const override {
        // Only the display text is replaced; other roles and columns pass through. lastModified
        // takes an index of the file model itself, hence mapToSource.
        if (role == Qt::DisplayRole && index.column() == kModifiedColumn)
            if (auto* files = qobject_cast<QFileSystemModel*>(sourceModel()))
                return QLocale().toString(files->lastModified(mapToSource(index)), QLocale::ShortFormat);
        return QIdentityProxyModel::data(index, role);
    }
};

QString Ask(QWidget* owner, const FileDialogRequest& request) {
    if (Hook())
        return Hook()(request);
    const bool save = request.kind == FileDialogKind::Save;
    QFileDialog dialog(owner, request.caption);
    // The dialog is the proxy's parent and frees it when it goes out of scope.
    dialog.setProxyModel(new ProgramLocaleDates(&dialog));
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setNameFilters(request.filters);
    if (!request.proposedName.isEmpty())
        dialog.selectFile(request.proposedName);
    if (save) {
        // filterSelected fires on a choice by the user, so the suffix of the starting filter has
        // to be set here.
        if (!request.filters.isEmpty())
            dialog.setDefaultSuffix(FilterExtension(request.filters.first()));
        // The default suffix follows the filter chosen.
        QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString& filter) {
            dialog.setDefaultSuffix(FilterExtension(filter));
        });
    }
    // The emptiness check guards first(), which must not be called on an empty list.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}

}  // namespace

QString FilterExtension(const QString& filter) {
    // Captures what follows "(*." up to a bracket, semicolon or white space: "图片(*.jpg;*.png)"
    // gives "jpg".
    static const QRegularExpression pattern(QStringLiteral("\\(\\*\\.([^)\\s;]+)"));
    const QRegularExpressionMatch m = pattern.match(filter);
    return m.hasMatch() ? m.captured(1) : QString();
}

QString QtFilter(const QString& filter) {
    const QString caption = filter.section(QLatin1Char('|'), 0, 0);
    const QString pattern = filter.section(QLatin1Char('|'), 1, 1);
    // Without a "|" the pattern is empty and the filter comes back whole; "文本|*.txt" becomes "文本
    // (*.txt)".
    if (pattern.isEmpty() || caption.contains(pattern))
        return caption;
    return caption + QStringLiteral(" (") + pattern + QLatin1Char(')');
}

QString GetSaveFileName(QWidget* owner, FileDialogRequest request) {
    request.kind = FileDialogKind::Save;
    QString path = Ask(owner, request);
    // defaultExtension is given without its dot, which is added here: "list" with "xls" becomes
    // "list.xls".
    if (!path.isEmpty() && !request.defaultExtension.isEmpty() && QFileInfo(path).suffix().isEmpty())
        path += QLatin1Char('.') + request.defaultExtension;
    return path;
}

QString GetOpenFileName(QWidget* owner, FileDialogRequest request) {
    request.kind = FileDialogKind::Open;
    return Ask(owner, request);
}

void SetFileDialogHook(FileDialogHook hook) {
    Hook() = std::move(hook);
}

}  // namespace torvane
