// The save and open file dialogs of the programs. Tests answer them through SetFileDialogHook
// instead of a real dialog.
#pragma once

#include <functional>

#include <QString>
#include <QStringList>

class QWidget;

namespace torvane {

enum class FileDialogKind { Save, Open };

// What a file dialog asks.
struct FileDialogRequest {
    FileDialogKind kind = FileDialogKind::Save;
    QString caption;
    // Qt's form, "公司信息Excel文件(*.xls)"; the first one is chosen at the start. A save dialog gives a
    // name typed without an extension the one of the filter chosen.
    QStringList filters;
    QString proposedName;
    // When not empty: added to a chosen name without an extension, whoever answered the dialog.
    QString defaultExtension;
};

// Asks for a file to write; the dialog asks before an existing file is overwritten. Empty when the
// dialog was cancelled.
QString GetSaveFileName(QWidget* owner, FileDialogRequest request);
// Asks for an existing file to read; empty when the dialog was cancelled.
QString GetOpenFileName(QWidget* owner, FileDialogRequest request);

// While set, every file dialog calls the hook instead of showing itself; the hook's return value is
// the file chosen (empty: cancelled). Pass an empty function to remove it.
using FileDialogHook = std::function<QString(const FileDialogRequest& request)>;
void SetFileDialogHook(FileDialogHook hook);

// The extension a filter such as "公司信息Excel文件(*.xls)" names ("xls"); empty for none.
QString FilterExtension(const QString& filter);

// A filter written as "caption|pattern" ("搜索引擎文件(*.cpt)|*.cpt") in Qt's form: the caption, with the
// pattern in brackets after it unless the caption shows it already.
QString QtFilter(const QString& filter);

}  // namespace torvane
