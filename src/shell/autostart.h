// Start at login: an XDG autostart entry "torvane.desktop" in the autostart folder of the user's
// configuration folder ($XDG_CONFIG_HOME, else ~/.config).
#pragma once

#include <QString>

namespace torvane {

// $XDG_CONFIG_HOME/autostart/torvane.desktop; ~/.config/autostart/torvane.desktop when the variable
// is unset, empty or not an absolute path.
QString AutostartEntryPath();

// The desktop entry that starts program (an absolute path) at login, named title.
QString AutostartEntryText(const QString& program, const QString& title);

// Writes the entry for program (named after the product title), creating the folder when needed.
// The file is replaced atomically: a reader sees the old entry or the new one, never a part.
bool WriteAutostartEntry(const QString& program, const QString& title);

// Removes the entry; true when there is none afterwards.
bool RemoveAutostartEntry();

// AutoStart saved as on writes the entry, as off removes it. Failures are silent for the caller
// that ignores the result (the setting is stored either way).
bool SetAutoStart(bool on, const QString& program, const QString& title);

}  // namespace torvane
