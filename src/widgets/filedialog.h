// The save and open file dialogs of the programs. Tests answer them through SetFileDialogHook
// instead of a real dialog.
#pragma once

#include <functional>

#include <QString>

class QWidget;

namespace torvane {

enum class FileDialogKind { Save, Open };

// A save dialog: filter in the dialogs' form "搜索引擎文件(*.cpt)|*.cpt" (caption and pattern joined
// by "|"), the proposed file name, and the extension added to a name typed without one. Empty when
// the user cancels.
QString GetSaveFileName(QWidget* owner, const QString& filter, const QString& proposedName,
                        const QString& defaultExtension);
// An open dialog for an existing file; empty when the user cancels.
QString GetOpenFileName(QWidget* owner, const QString& filter);

// While set, every file dialog calls the hook (with the kind, the filter and the proposed name)
// instead of showing itself; its answer is the chosen path (empty: cancelled). Pass an empty
// function to remove it.
using FileDialogHook =
    std::function<QString(FileDialogKind kind, const QString& filter, const QString& proposedName)>;
void SetFileDialogHook(FileDialogHook hook);

}  // namespace torvane
