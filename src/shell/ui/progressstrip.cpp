/*
 * Runs a small frameless window with a turning icon and a caption, and keeps its position and
 * caption colour in the settings store. The constructor builds the child widgets and the menu but
 * reads no settings; showStrip reads them, places and colours the window and then tells the
 * animation it is visible, while hideStrip stores them before hiding. The icon is a plain QWidget
 * whose painting and clicks are handled in the strip's event filter, using the animation's current
 * frame. Presses on the caption fall through to the strip, whose mouse handlers turn them into a
 * drag or a request to restore the main window.
 */
#include "shell/ui/progressstrip.h"

#include <QColorDialog>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include <cmath>

#include "widgets/messagebox.h"

namespace torvane {
namespace {

constexpr int kIconSize = 21;

// One frame of the turning icon: eight dots on a circle, the frame's dot brightest and the ones
// behind it fading.
void PaintIcon(QPainter& p, const QRect& area, int frame) {
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(area).center();
    // For the 21 pixel icon this gives 10.5 - 4 = 6.5, so even the largest dot, reaching 2.2
    // further, stays inside the square.
    const double radius = area.width() / 2.0 - 4;
    for (int i = 0; i < StripAnimation::kStripFrames; ++i) {
        // Steps since dot i was the bright one. Adding kStripFrames keeps the dividend from going
        // negative: with eight frames, frame 2 gives dot 1 an age of 1 and dot 3 an age of (2 - 3
        // + 8) % 8 = 7.
        const int age = (frame - i + StripAnimation::kStripFrames) % StripAnimation::kStripFrames;
        // The quarter turn puts dot 0 at the top; y grows downwards, so rising i runs clockwise.
        const double angle = 2 * M_PI * i / StripAnimation::kStripFrames - M_PI / 2;
        QColor c(0x7F, 0xD8, 0xFF);
        // With eight frames the oldest dot has age 7 and keeps an alpha of 0.23; many more frames
        // would push the alpha below zero.
        c.setAlphaF(1.0 - age * 0.11);
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        const double dot = age == 0 ? 2.2 : 1.6;
        p.drawEllipse(centre + QPointF(radius * std::cos(angle), radius * std::sin(angle)), dot, dot);
    }
}

}  // namespace

ProgressStrip::ProgressStrip(SettingsStore& store, Clock& clock, QWidget* messageOwner)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      store_(store),
      messageOwner_(messageOwner),
      animation_(clock),
      colour_(Qt::white) {
    setObjectName(QStringLiteral("progressStrip"));
    setWindowTitle(QStringLiteral("搜索提示栏"));
    // Showing the strip must not take the keyboard focus from the window the user works in.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFixedSize(kStripSize);

    icon_ = new QWidget(this);
    icon_->setGeometry(0, 0, kIconSize, kIconSize);
    icon_->setCursor(Qt::PointingHandCursor);
    icon_->setToolTip(QStringLiteral("设置"));
    icon_->installEventFilter(this);

    caption_ = new QLabel(this);
    caption_->setGeometry(kIconSize, 0, kStripSize.width() - kIconSize - 2, kStripSize.height());
    // Comes after setGeometry because setCaption fits the font to the label's width.
    setCaption(InitialStripCaption());
    caption_->setAlignment(Qt::AlignCenter);
    // Presses on the caption reach the strip, which drags itself.
    caption_->setAttribute(Qt::WA_TransparentForMouseEvents);
    applyColour(colour_);

    menu_ = new QMenu(this);
    QMenu* settings = menu_->addMenu(QStringLiteral("设置(&S)"));
    settings->addAction(QStringLiteral("字体颜色(&F)..."), this, [this] { chooseColour(); });
    menu_->addAction(QStringLiteral("隐藏该窗口(&H)"), this, [this] { hideStrip(); });

    chooser_ = [](const QColor& current, QWidget* owner) {
        return QColorDialog::getColor(current, owner, QStringLiteral("字体颜色"));
    };
    // Repaints the icon alone; the gradient and the caption do not change with the frame.
    connect(&animation_, &StripAnimation::frameChanged, icon_, qOverload<>(&QWidget::update));
    // showStrip hands pos() to PlaceStrip, so the strip needs a sensible position before it is
    // first shown.
    move(DefaultStripPosition(screenGeometry()));
}

// Without a primary screen the strip's own size at the origin stands in, so callers still get a
// rectangle that is not empty.
QRect ProgressStrip::screenGeometry() const {
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry() : QRect(QPoint(0, 0), kStripSize);
}

void ProgressStrip::showStrip() {
    // Stays default constructed when the read fails, and then takes the same path through
    // PlaceStrip as stored values do.
    StoredStrip stored;
    if (Result<StoredStrip> read = ReadStripSettings(store_); read)
        stored = *read;
    else
        ShowWarning(
            messageOwner_,
            QStringLiteral("读取搜索提示栏的位置和颜色失败，使用默认设置：%1").arg(read.status().message()));
    const StripPlacement placement = PlaceStrip(
        stored, pos(), screenGeometry(), [](const QString& text) { return QColor::isValidColorName(text); });
    move(placement.position);
    applyColour(QColor::fromString(placement.colour));
    show();
    raise();
    // Records the showStrip and hideStrip calls, which is what isShown() reports, rather than the
    // widget's own visibility.
    shown_ = true;
    animation_.setShown(true);
    emit shownChanged(true);
}

void ProgressStrip::hideStrip() {
    // name() gives the colour as #rrggbb, the text form that showStrip turns back into a colour.
    if (Status s = WriteStripSettings(store_, pos(), colour_.name()); !s.ok())
        ShowWarning(messageOwner_, QStringLiteral("保存搜索提示栏的位置和颜色失败：%1").arg(s.message()));
    hide();
    shown_ = false;
    animation_.setShown(false);
    emit shownChanged(false);
}

void ProgressStrip::setCaption(const QString& caption) {
    // A long search ("已搜索：123456  搜索用时：12:34:56") would not fit the fixed width: the font
    // shrinks until the whole caption shows.
    QFont f = font();
    // The label is 212 - 21 - 2 = 189 pixels wide, which leaves 185 for the text. Each call starts
    // from the strip's own font, not the label's shrunken one, so a short caption after a long one
    // gets its full size back.
    const int room = caption_->width() - 4;
    while (QFontMetrics(f).horizontalAdvance(caption) > room && f.pointSizeF() > 6)
        f.setPointSizeF(f.pointSizeF() - 0.5);
    caption_->setFont(f);
    caption_->setText(caption);
}

QString ProgressStrip::caption() const {
    return caption_->text();
}

void ProgressStrip::applyColour(const QColor& colour) {
    // Keeps colour_ valid at all times, since hideStrip stores its name and the chooser starts
    // from it.
    colour_ = colour.isValid() ? colour : QColor(Qt::white);
    QPalette pal = caption_->palette();
    pal.setColor(QPalette::WindowText, colour_);
    caption_->setPalette(pal);
}

void ProgressStrip::chooseColour() {
    // A chosen colour shows at once but reaches the store only when hideStrip runs.
    const QColor chosen = chooser_(colour_, this);
    if (chosen.isValid())
        applyColour(chosen);
}

void ProgressStrip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, QColor(0x3A, 0x4F, 0x66));
    gradient.setColorAt(1, QColor(0x1C, 0x28, 0x36));
    p.fillRect(rect(), gradient);
    p.setPen(QColor(0x10, 0x18, 0x22));
    // A one pixel outline is drawn one pixel past the rectangle's right and bottom, so the
    // rectangle shrinks by one to keep those edges visible.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

bool ProgressStrip::eventFilter(QObject* watched, QEvent* event) {
    if (watched == icon_) {
        if (event->type() == QEvent::Paint) {
            // Painting on icon_ from here works because the filter runs while the icon's own paint
            // event is being delivered. Returning true then ends that event.
            QPainter p(icon_);
            PaintIcon(p, icon_->rect(), animation_.frame());
            return true;
        }
        if (event->type() == QEvent::MouseButtonPress &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            menu_->popup(icon_->mapToGlobal(QPoint(0, icon_->height())));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ProgressStrip::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    dragging_ = true;
    // Where the window was grabbed: a window at (100, 50) pressed at (130, 60) gives (30, 10), and
    // moving the pointer to (140, 65) puts the window at (110, 55). Global coordinates are used
    // because local ones shift as the window moves.
    dragOffset_ = event->globalPosition().toPoint() - pos();
}

void ProgressStrip::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_ && (event->buttons() & Qt::LeftButton))
        move(event->globalPosition().toPoint() - dragOffset_);
}

void ProgressStrip::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        dragging_ = false;
    QWidget::mouseReleaseEvent(event);
}

void ProgressStrip::mouseDoubleClickEvent(QMouseEvent* event) {
    // Without a tray probe, or while it answers false, a double click does nothing.
    if (event->button() == Qt::LeftButton && caption_->geometry().contains(event->position().toPoint()) &&
        inTray_ && inTray_())
        emit restoreRequested();
}

}  // namespace torvane
