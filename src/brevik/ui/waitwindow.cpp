/*
 * Builds the borderless label and, on each call, refits it to the new text before centring it.
 */
#include "brevik/ui/waitwindow.h"

namespace torvane {

WaitWindow::WaitWindow(QWidget* owner) : QLabel(owner, Qt::Tool | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("frmWait"));
    setAlignment(Qt::AlignCenter);
    setFrameShape(QFrame::Box);
    setMargin(16);
    setAutoFillBackground(true);
}

void WaitWindow::showText(const QString& text) {
    setText(text);
    adjustSize();
    if (QWidget* owner = parentWidget()) {
        const QPoint centre = owner->mapToGlobal(owner->rect().center());
        move(centre - rect().center());
    }
    show();
    raise();
    // update() would wait for the event loop, which the long operation keeps busy.
    repaint();
}

}  // namespace torvane
