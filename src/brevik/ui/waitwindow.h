// The wait window: a borderless window centred on its owner showing one line of text while a long
// operation runs on the window thread.
#pragma once

#include <QLabel>

namespace torvane {

class WaitWindow : public QLabel {
    Q_OBJECT
public:
    explicit WaitWindow(QWidget* owner);
    // Shows the text centred on the owner and paints it at once.
    void showText(const QString& text);
};

}  // namespace torvane
