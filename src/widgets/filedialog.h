// The save dialog of the programs. Tests answer it through SetSaveFileHook instead of a real
// dialog.
#pragma once

#include <functional>

#include <QString>
#include <QStringList>

class QWidget;

namespace torvane {

// What a save dialog asks: its caption and its filters ("公司信息Excel文件(*.xls)", ...), the first
// one chosen at the start.
struct SaveFileRequest {
    QString caption;
    QStringList filters;
};

// Asks for a file to write; the dialog asks before an existing file is overwritten. A name typed
// without an extension gets the one of the filter chosen. Empty when the dialog was cancelled.
QString GetSaveFileName(QWidget* owner, const SaveFileRequest& request);

// While set, every save dialog calls the hook instead of showing itself; the hook's return value
// is the file chosen (empty: cancelled). Pass an empty function to remove it.
using SaveFileHook = std::function<QString(const SaveFileRequest& request)>;
void SetSaveFileHook(SaveFileHook hook);

// The extension a filter such as "公司信息Excel文件(*.xls)" names ("xls"); empty for none.
QString FilterExtension(const QString& filter);

}  // namespace torvane
