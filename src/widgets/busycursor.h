// The hourglass over the whole program while a command runs on the window thread.
#pragma once

#include <QApplication>

namespace torvane {

// Shows the busy cursor until it leaves scope, however the command ends.
class BusyCursor {
public:
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

}  // namespace torvane
