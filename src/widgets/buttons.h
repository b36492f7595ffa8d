// Push buttons of the dialogs.
#pragma once

#include <QPushButton>
#include <QString>

namespace torvane {

// A push button with a caption and an object name (by which tests find it) that Return does not
// press unless it is made the default button.
inline QPushButton* CommandButton(const QString& caption, const char* objectName) {
    auto* b = new QPushButton(caption);
    b->setObjectName(QString::fromLatin1(objectName));
    b->setAutoDefault(false);
    return b;
}

}  // namespace torvane
