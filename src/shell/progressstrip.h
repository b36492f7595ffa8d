// The floating progress strip: a small always-on-top window that mirrors the search's progress
// (the status bar's panels 2 and 3) while the main window may be hidden. This header holds its
// rules: where it goes when shown, what it stores when hidden, its caption and its animation; the
// window is shell/ui/progressstrip.h.
#pragma once

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>

#include "store/status.h"
#include "util/clock.h"

namespace torvane {

class SettingsStore;

inline constexpr QSize kStripSize{212, 21};
inline constexpr int kStripTopDefault = 10;
inline constexpr char kStripColourDefault[] = "white";

// The caption before the first company is found.
QString InitialStripCaption();
// The caption from the status bar's panels 2 and 3: both texts joined by two blanks.
QString StripCaption(const QString& panel2, const QString& panel3);

// Whether a text names a colour (a colour name such as "white", or a hexadecimal colour such as
// "#ffffff"); the window passes the parser of its toolkit.
using ColourCheck = std::function<bool(const QString& text)>;

// Where the strip goes when it is shown, and its caption colour.
struct StripPlacement {
    QPoint position;
    QString colour;
    bool defaults = false;  // the stored values were incomplete or unreadable: all three defaults
};

// The stored values of "tipleft", "tipTop" and "fontcolor": nullopt for a key without a row.
struct StoredStrip {
    std::optional<QString> left, top, colour;
};
// Reads the three keys; a failure to read says why.
Result<StoredStrip> ReadStripSettings(SettingsStore& store);

// The default position: the screen's right edge less the strip's width and 20 pixels, 10 pixels
// from the top.
QPoint DefaultStripPosition(const QRect& screen);

// Placement when the strip is shown. When any of the three values is missing or cannot be parsed
// (left and top as integers, the colour by isColour), all three take their defaults: the default
// position and white. Otherwise the stored top replaces the current one when it lies strictly
// between the screen's top and bottom, and the stored left replaces the current one when it lies
// strictly between the screen's left and right edges; a value outside keeps the current one. The
// result is then moved by the least amount that puts the whole strip on the screen, so a strip
// stored near an edge (or on a screen that has since become smaller) is never partly out of
// reach.
StripPlacement PlaceStrip(const StoredStrip& stored, QPoint current, const QRect& screen,
                          const ColourCheck& isColour);

// Writes the position and the colour when the strip is hidden: all three keys, or none.
Status WriteStripSettings(SettingsStore& store, QPoint position, const QString& colour);

// The icon's animation: kStripFrames frames, one every kStripFrameMs, running only while a search
// runs and the strip is shown; otherwise it rests on frame 0.
class StripAnimation : public QObject {
    Q_OBJECT
public:
    static constexpr int kStripFrames = 8;
    static constexpr int kStripFrameMs = 500;

    explicit StripAnimation(Clock& clock, QObject* parent = nullptr);

    void setSearching(bool searching);
    void setShown(bool shown);
    bool running() const { return timer_.isActive(); }
    int frame() const { return frame_; }

signals:
    void frameChanged(int frame);

private:
    void update();

    ClockTimer timer_;
    bool searching_ = false;
    bool shown_ = false;
    int frame_ = 0;
};

}  // namespace torvane
