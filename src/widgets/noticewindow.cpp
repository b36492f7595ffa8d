/*
 * Draws the sliding notice and ties it to its motion. The constructor lays out the labels,
 * measures the text and derives the window size from it; the motion then moves the window through
 * signals and closes it at the end, which also deletes it. ShowNotice translates the text, picks
 * the work area and starts the motion, so a window built directly has to be shown and started by
 * its creator.
 */
#include "widgets/noticewindow.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyle>

#include "util/reasons.h"

namespace torvane {
namespace {

QColor ToColor(Rgb c) {
    return QColor(c.r, c.g, c.b);
}

QStyle::StandardPixmap KindIcon(int kind) {
    switch (kind) {
        case kNoticeError:
            return QStyle::SP_MessageBoxCritical;
        case kNoticeWarning:
            return QStyle::SP_MessageBoxWarning;
        default:
            return QStyle::SP_MessageBoxInformation;
    }
}

}  // namespace

TfrmNotice::TfrmNotice(const QString& text, int kind, int seconds, std::function<void()> onLink, Clock* clock,
                       const QRect& workArea)
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus),
      kind_(kind) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    // close() frees the object, so it must be created with new, and a pointer to it is dangling
    // once the notice has slid out.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("notice"));
    // ownClock_ is declared before motion_ in the class and is therefore destroyed after it; the
    // motion's timers need the clock until then.
    if (!clock) {
        ownClock_ = std::make_unique<SystemClock>();
        clock = ownClock_.get();
    }

    const NoticeStyle style = NoticeStyleOf(kind);
    // Fixed black text stays readable on the light gradient whatever the colours of the desktop
    // theme.
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, Qt::black);
    pal.setColor(QPalette::Text, Qt::black);
    setPalette(pal);

    icon_ = new QLabel(this);
    icon_->setPixmap(this->style()->standardIcon(KindIcon(kind)).pixmap(20, 20));
    icon_->setGeometry(10, 7, 20, 20);
    label_ = new QLabel(style.label, this);
    QFont bold = label_->font();
    bold.setBold(true);
    label_->setFont(bold);
    label_->setGeometry(36, 7, kNoticeWidth - 46, 20);

    text_ = new QLabel(text, this);
    // Markup characters in a message appear as typed instead of being read as rich text.
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    text_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Word wrap has to be on before this call, as the height for a given width depends on it.
    const int textHeight = text_->heightForWidth(kNoticeTextWidth);
    const int areaHeight = std::max(textHeight, kNoticeTextHeight);
    text_->setGeometry(kNoticeTextLeft, kNoticeTextTop, kNoticeTextWidth, areaHeight);

    if (onLink) {
        link_ = new QLabel(QStringLiteral("<a href=\"#\">%1</a>").arg(NoticeLinkText()), this);
        link_->setTextFormat(Qt::RichText);
        link_->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
        link_->setGeometry(kNoticeTextLeft, kNoticeTextTop + areaHeight, kNoticeTextWidth, kNoticeLinkHeight);
        // The callback runs first, then the link counts as a click. motion_ is created further
        // down, but this runs only after a user action.
        connect(link_, &QLabel::linkActivated, this, [this, onLink = std::move(onLink)] {
            onLink();
            motion_->click();
        });
    }

    // The unclamped text height is passed, since NoticeHeight applies the minimum itself.
    const QSize size(kNoticeWidth, NoticeHeight(textHeight, link_ != nullptr));
    setFixedSize(size);
    motion_ = std::make_unique<NoticeMotion>(*clock, workArea, size, seconds);
    // The motion emits nothing before start(), so the starting place is set by hand.
    move(motion_->position());
    connect(motion_.get(), &NoticeMotion::moved, this, [this](QPoint p) { move(p); });
    connect(motion_.get(), &NoticeMotion::finished, this, [this] { close(); });
}

TfrmNotice::~TfrmNotice() = default;

void TfrmNotice::paintEvent(QPaintEvent*) {
    const NoticeStyle style = NoticeStyleOf(kind_);
    QPainter p(this);
    QLinearGradient gradient(0, 0, width(), 0);
    gradient.setColorAt(0, ToColor(style.left));
    gradient.setColorAt(1, ToColor(style.right));
    p.fillRect(rect(), gradient);
    p.setPen(ToColor(kNoticeFrame));
    // A one-pixel pen draws the right and bottom lines just outside the given rectangle; without
    // the adjustment they would fall beyond the window.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TfrmNotice::mousePressEvent(QMouseEvent* event) {
    motion_->click();
    event->accept();
}

TfrmNotice* ShowNotice(const QString& text, int kind, int seconds, std::function<void()> onLink,
                       Clock* clock) {
    QScreen* screen = QGuiApplication::primaryScreen();
    // availableGeometry leaves out task bars and the like; the fixed size stands in when there is
    // no screen.
    const QRect work = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    auto* notice = new TfrmNotice(ReasonsInChinese(text), kind, seconds, std::move(onLink), clock, work);
    notice->show();
    notice->motion().start();
    return notice;
}

}  // namespace torvane
