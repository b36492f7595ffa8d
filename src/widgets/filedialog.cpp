#include "widgets/filedialog.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QRegularExpression>

namespace torvane {
namespace {

SaveFileHook& Hook() {
    static SaveFileHook hook;
    return hook;
}

}  // namespace

QString FilterExtension(const QString& filter) {
    static const QRegularExpression pattern(QStringLiteral("\\(\\*\\.([^)\\s;]+)"));
    const QRegularExpressionMatch m = pattern.match(filter);
    return m.hasMatch() ? m.captured(1) : QString();
}

QString GetSaveFileName(QWidget* owner, const SaveFileRequest& request) {
    if (Hook())
        return Hook()(request);
    QFileDialog dialog(owner, request.caption);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(request.filters);
    if (!request.filters.isEmpty())
        dialog.setDefaultSuffix(FilterExtension(request.filters.first()));
    // The default suffix follows the filter chosen.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                     [&dialog](const QString& filter) { dialog.setDefaultSuffix(FilterExtension(filter)); });
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}

void SetSaveFileHook(SaveFileHook hook) {
    Hook() = std::move(hook);
}

}  // namespace torvane
