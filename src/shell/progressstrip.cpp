/*
 * Works out the strip's caption, placement and icon frames without touching a window.
 * ReadStripSettings fetches three optional texts, PlaceStrip turns them into a position and a
 * colour, and WriteStripSettings stores such values under the same keys. StripAnimation stands
 * apart from that path: two flags decide whether its timer runs, and frameChanged reports the
 * frame to draw.
 */
#include "shell/progressstrip.h"

#include <algorithm>

#include "store/store.h"

namespace torvane {
namespace {

const QString kLeftKey = QStringLiteral("tipleft");
const QString kTopKey = QStringLiteral("tipTop");
const QString kColourKey = QStringLiteral("fontcolor");

std::optional<int> Integer(const std::optional<QString>& text) {
    if (!text)
        return std::nullopt;
    bool ok = false;
    const int v = text->trimmed().toInt(&ok);
    return ok ? std::optional<int>(v) : std::nullopt;
}

}  // namespace

QString InitialStripCaption() {
    return StripCaption(QStringLiteral("已搜索:0"), QStringLiteral("搜索用时:0:0:0"));
}

QString StripCaption(const QString& panel2, const QString& panel3) {
    return panel2 + QStringLiteral("  ") + panel3;
}

Result<StoredStrip> ReadStripSettings(SettingsStore& store) {
    StoredStrip stored;
    // Each key is paired with the address of its field, so the loop fills stored directly. A key
    // without a row leaves nullopt and is no failure.
    for (auto [key, value] : {std::pair{&kLeftKey, &stored.left}, std::pair{&kTopKey, &stored.top},
                              std::pair{&kColourKey, &stored.colour}}) {
        Result<std::optional<QString>> read = store.read(*key);
        if (!read)
            return read.status();
        *value = *read;
    }
    return stored;
}

// On a 1920 by 1080 screen at 0,0 this gives x = 1920 - 212 - 20 = 1688 and y = 10.
QPoint DefaultStripPosition(const QRect& screen) {
    return {screen.x() + screen.width() - kStripSize.width() - 20, screen.y() + kStripTopDefault};
}

StripPlacement PlaceStrip(const StoredStrip& stored, QPoint current, const QRect& screen,
                          const ColourCheck& isColour) {
    const std::optional<int> left = Integer(stored.left);
    const std::optional<int> top = Integer(stored.top);
    StripPlacement placement;
    if (!left || !top || !stored.colour || !isColour(stored.colour->trimmed())) {
        placement.position = DefaultStripPosition(screen);
        placement.colour = QString::fromLatin1(kStripColourDefault);
        placement.defaults = true;
    } else {
        placement.position = current;
        if (*top > screen.top() && *top < screen.y() + screen.height())
            placement.position.setY(*top);
        if (*left > screen.left() && *left < screen.x() + screen.width())
            placement.position.setX(*left);
        placement.colour = stored.colour->trimmed();
    }
    // The whole strip on the screen.
    QPoint& p = placement.position;
    // A stored left of 1800 on a screen 1920 wide passes the test above and becomes 1920 - 212 =
    // 1708 here. The inner max keeps the upper bound from falling below the lower one, which
    // std::clamp requires; on a screen narrower than the strip, x is the screen's left edge.
    p.setX(std::clamp(p.x(), screen.left(),
                      std::max(screen.left(), screen.x() + screen.width() - kStripSize.width())));
    p.setY(std::clamp(p.y(), screen.top(),
                      std::max(screen.top(), screen.y() + screen.height() - kStripSize.height())));
    return placement;
}

// PlaceStrip drops all three values when one is missing, so they are written in a single call.
Status WriteStripSettings(SettingsStore& store, QPoint position, const QString& colour) {
    return store.writeAll({{kLeftKey, QString::number(position.x())},
                           {kTopKey, QString::number(position.y())},
                           {kColourKey, colour}});
}

StripAnimation::StripAnimation(Clock& clock, QObject* parent) : QObject(parent), timer_(clock) {
    timer_.setCallback([this] {
        frame_ = (frame_ + 1) % kStripFrames;
        emit frameChanged(frame_);
    });
}

void StripAnimation::setSearching(bool searching) {
    searching_ = searching;
    update();
}

void StripAnimation::setShown(bool shown) {
    shown_ = shown;
    update();
}

// The timer's own state records whether the animation runs, so a setter call that changes nothing
// returns early and does not restart the interval of the current frame.
void StripAnimation::update() {
    const bool run = searching_ && shown_;
    if (run == timer_.isActive())
        return;
    if (run) {
        timer_.start(kStripFrameMs);
        return;
    }
    timer_.stop();
    if (frame_ != 0) {
        frame_ = 0;
        emit frameChanged(frame_);
    }
}

}  // namespace torvane
