#include "widgets/filedialog.h"

#include <QFileDialog>
#include <QFileInfo>

namespace torvane {
namespace {

FileDialogHook& Hook() {
    static FileDialogHook hook;
    return hook;
}

// "caption|pattern" as Qt writes a filter: "caption (pattern)" unless the caption shows it already.
QString QtFilter(const QString& filter) {
    const QString caption = filter.section(QLatin1Char('|'), 0, 0);
    const QString pattern = filter.section(QLatin1Char('|'), 1, 1);
    if (pattern.isEmpty() || caption.contains(pattern))
        return caption;
    return caption + QStringLiteral(" (") + pattern + QLatin1Char(')');
}

}  // namespace

QString GetSaveFileName(QWidget* owner, const QString& filter, const QString& proposedName,
                        const QString& defaultExtension) {
    QString path = Hook() ? Hook()(FileDialogKind::Save, filter, proposedName)
                          : QFileDialog::getSaveFileName(owner, QString(), proposedName, QtFilter(filter));
    if (!path.isEmpty() && !defaultExtension.isEmpty() && QFileInfo(path).suffix().isEmpty())
        path += QLatin1Char('.') + defaultExtension;
    return path;
}

QString GetOpenFileName(QWidget* owner, const QString& filter) {
    if (Hook())
        return Hook()(FileDialogKind::Open, filter, QString());
    return QFileDialog::getOpenFileName(owner, QString(), QString(), QtFilter(filter));
}

void SetFileDialogHook(FileDialogHook hook) {
    Hook() = std::move(hook);
}

}  // namespace torvane
