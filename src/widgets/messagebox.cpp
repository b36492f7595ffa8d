/*
 * Sends the three kinds of message through one function, which translates the text first and then
 * gives it to an installed hook or a modal QMessageBox. ShowInfo and ShowWarning drop the returned
 * answer; AskYesNo passes it on.
 */
#include "widgets/messagebox.h"

#include <QMessageBox>

#include <QCoreApplication>
#include <QVariant>

#include "util/reasons.h"

namespace torvane {
namespace {

MessageBoxHook& Hook() {
    static MessageBoxHook hook;
    return hook;
}

bool Show(QWidget* owner, MessageKind kind, const QString& message) {
    // The reasons of the system and the libraries inside a message are said in Chinese too.
    const QString text = ReasonsInChinese(message);
    if (Hook())
        return Hook()(kind, text);
    const QString title = MessageBoxCaption();
    switch (kind) {
        case MessageKind::Info:
            QMessageBox::information(owner, title, text);
            return true;
        case MessageKind::Warning:
            QMessageBox::warning(owner, title, text);
            return true;
        // No is the preselected button, and any result other than Yes counts as a refusal.
        case MessageKind::Question:
            return QMessageBox::question(owner, title, text, QMessageBox::Yes | QMessageBox::No,
                                         QMessageBox::No) == QMessageBox::Yes;
    }
    return false;
}

}  // namespace

void ShowInfo(QWidget* owner, const QString& text) {
    Show(owner, MessageKind::Info, text);
}
void ShowWarning(QWidget* owner, const QString& text) {
    Show(owner, MessageKind::Warning, text);
}
bool AskYesNo(QWidget* owner, const QString& text) {
    return Show(owner, MessageKind::Question, text);
}
QString MessageBoxCaption() {
    // The property can be read only while an application object exists. If there is none, or the
    // property was never set, the QVariant is invalid and the application name serves as caption.
    const QVariant title = QCoreApplication::instance()
                               ? QCoreApplication::instance()->property(kProductTitleProperty)
                               : QVariant();
    return title.isValid() ? title.toString() : QCoreApplication::applicationName();
}

void SetMessageBoxHook(MessageBoxHook hook) {
    Hook() = std::move(hook);
}

}  // namespace torvane
