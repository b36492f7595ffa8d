// The floating progress strip (rules in shell/progressstrip.h): borderless, always on top, 212 by
// 21 pixels; an icon that turns while a search runs and a centred caption. Dragging the caption
// moves the strip; a double click on it brings back the main window from the notification area; a
// click on the icon opens the menu "设置(&S)" → "字体颜色(&F)..." and "隐藏该窗口(&H)".
#pragma once

#include <QColor>
#include <QWidget>

#include <functional>

#include "shell/progressstrip.h"

class QLabel;
class QMenu;

namespace torvane {

class SettingsStore;

class ProgressStrip : public QWidget {
    Q_OBJECT
public:
    // Chooses the caption colour, starting from the current one; an invalid colour for "cancel".
    using ColourChooser = std::function<QColor(const QColor& current, QWidget* parent)>;

    // store and clock outlive the strip. The strip is a window of its own (it stays on screen while
    // the main window waits in the notification area); messageOwner owns its message boxes. It
    // starts hidden at its default position.
    ProgressStrip(SettingsStore& store, Clock& clock, QWidget* messageOwner = nullptr);

    // Shows the strip where the stored settings put it (see PlaceStrip), on top of other windows.
    // A failure to read the settings is shown; the strip then takes its defaults.
    void showStrip();
    // Stores the position and the colour, then hides the strip. A failure to store is shown; the
    // strip hides all the same.
    void hideStrip();
    bool isShown() const { return shown_; }

    void setCaption(const QString& caption);
    QString caption() const;
    QColor captionColour() const { return colour_; }
    // The start and stop commands switch the icon's turning on and off.
    void setSearching(bool searching) { animation_.setSearching(searching); }
    const StripAnimation& animation() const { return animation_; }

    // Whether the main window waits in the notification area (a double click then brings it back).
    void setTrayProbe(std::function<bool()> inTray) { inTray_ = std::move(inTray); }
    void setColourChooser(ColourChooser chooser) { chooser_ = std::move(chooser); }

    QWidget* iconArea() const { return icon_; }
    QLabel* captionLabel() const { return caption_; }
    QMenu* menu() const { return menu_; }

signals:
    void shownChanged(bool shown);
    // A double click on the caption while the main window is in the notification area.
    void restoreRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void chooseColour();
    void applyColour(const QColor& colour);
    QRect screenGeometry() const;

    SettingsStore& store_;
    QWidget* messageOwner_;
    StripAnimation animation_;
    QWidget* icon_ = nullptr;
    QLabel* caption_ = nullptr;
    QMenu* menu_ = nullptr;
    QColor colour_;
    bool shown_ = false;
    QPoint dragOffset_;
    bool dragging_ = false;
    std::function<bool()> inTray_;
    ColourChooser chooser_;
};

}  // namespace torvane
