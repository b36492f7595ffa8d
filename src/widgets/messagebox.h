// The three message boxes of the programs, captioned with the product title. Tests answer them
// through SetMessageBoxHook instead of a real dialog.
#pragma once

#include <functional>

#include <QString>

class QWidget;

namespace torvane {

enum class MessageKind { Info, Warning, Question };

// The caption of every message box: the product title, which a program's main sets on its
// application object under this property once it knows its deployment settings.
inline constexpr char kProductTitleProperty[] = "torvaneProductTitle";
QString MessageBoxCaption();

// The English reasons of the system and the libraries found in a text are shown in Chinese
// (ReasonsInChinese), with the original in brackets; the hook hears the text as shown.
void ShowInfo(QWidget* owner, const QString& text);
void ShowWarning(QWidget* owner, const QString& text);
// True for "Yes".
bool AskYesNo(QWidget* owner, const QString& text);

// While set, every message box calls the hook instead of showing itself; the hook's return value
// answers AskYesNo. Pass an empty function to remove it.
using MessageBoxHook = std::function<bool(MessageKind kind, const QString& text)>;
void SetMessageBoxHook(MessageBoxHook hook);

}  // namespace torvane
