/*
 * Keeps a small dot button in the lower-right corner of its area that opens the arm bar when
 * clicked. A hover value animated between 0 and 1 blends the dot from muted ink to accent and
 * fades in a label beside it. The widget widens for the label and is placed again when hover
 * starts and after the fade settles. refresh() works out visibility from the lock and the open
 * piece whenever one of them signals a change. An event filter on the area places the dot again on
 * resize and raises it over children added later.
 */
#include "ui/focus/writinglockdot.h"

#include "focus/writinglock.h"
#include "model/postsmodel.h"
#include "ui/chrome/motion.h"
#include "ui/chrome/palette.h"
#include "ui/chrome/workspacechrome.h"
#include "ui/focus/writinglockviews_p.h"

#include <QEvent>
#include <QPainter>

using namespace Qt::StringLiterals;

namespace ui::focus {

using chrome::Palette;

namespace {

// Length of the hover ease in milliseconds, used both in and out.
constexpr int hoverMs = 150;

} // namespace

WritingLockDot::WritingLockDot(::focus::WritingLockState &lock, model::PostsModel &model, QWidget *area)
    : QAbstractButton(area), m_lock(&lock), m_model(&model), m_hoverShown(new chrome::Motion::AnimatedValue(0, this))
{
    // Each animation step repaints, showing the blended colour and the label's opacity.
    connect(m_hoverShown, &chrome::Motion::AnimatedValue::valueChanged, this, qOverload<>(&QWidget::update));
    // The label keeps its room while it fades out, and gives it back after.
    connect(m_hoverShown, &chrome::Motion::AnimatedValue::settled, this, [this] {
        updateGeometry();
        place();
    });
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setToolTip(u"Start Dedu Duvodo"_s);
    setAccessibleName(u"Start Dedu Duvodo"_s);
    setFont(monoFont(10, 0.8, true));
    // The filter lets followArea place the dot again when the area resizes and raise it over later
    // children.
    area->installEventFilter(this);
    connect(this, &QAbstractButton::clicked, this, &WritingLockDot::openArmBar);
    connect(&lock, &::focus::WritingLockState::isLockedChanged, this, &WritingLockDot::refresh);
    connect(&lock, &::focus::WritingLockState::showsArmBarChanged, this, &WritingLockDot::refresh);
    // Each of these piece signals, and the library's post changes, runs refresh again, so
    // visibility follows the piece.
    for (auto signal : {&model::OpenPiece::sessionChanged, &model::OpenPiece::draftChanged,
                        &model::OpenPiece::externalSessionChanged, &model::OpenPiece::proseOverridePostIDChanged,
                        &model::OpenPiece::selectedPostIDChanged, &model::OpenPiece::lastDraftWasOutlineChanged})
        connect(&model.piece(), signal, this, &WritingLockDot::refresh);
    connect(&model.library(), &model::PostsLibrary::postsChanged, this, &WritingLockDot::refresh);
    // Sets the first visibility and position.
    refresh();
}

void WritingLockDot::openArmBar()
{
    // m_lock is a QPointer, so a click does nothing once the lock is destroyed.
    if (m_lock)
        m_lock->setShowsArmBar(true);
}

QSize WritingLockDot::sizeHint() const
{
    const QFontMetrics metrics(font());
    // 6 of leading room, 6 for the dot and 6 trailing make 18 without the label; with it, add an 8
    // gap and the label's width.
    int width = 6 + 6 + 6;
    if (labelShown())
        width += 8 + metrics.horizontalAdvance(u"DEDU DUVODO"_s);
    // Height is the taller of the dot and a line of text, plus 6 above and 6 below.
    return {width, std::max(6, metrics.height()) + 12};
}

bool WritingLockDot::labelShown() const
{
    // Stays true through the fade-out, while the value is still above zero after the hover ends.
    return m_hover || m_hoverShown->value() > 0;
}

qreal WritingLockDot::labelOpacity() const
{
    // Peaks at 0.85 when fully hovered; at a hover value of 0.5 the label is drawn at 0.425.
    return labelShown() ? 0.85 * m_hoverShown->value() : 0;
}

void WritingLockDot::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const double shown = m_hoverShown->value();
    const QColor rest = Palette::inkMuted();
    const QColor hover = Palette::accent();
    // A linear blend by the hover value: at 0.5 each channel lies halfway between muted ink and
    // accent.
    painter.setBrush(QColor::fromRgbF(float(rest.redF() + (hover.redF() - rest.redF()) * shown),
                                      float(rest.greenF() + (hover.greenF() - rest.greenF()) * shown),
                                      float(rest.blueF() + (hover.blueF() - rest.blueF()) * shown)));
    // A 6-pixel dot, 6 in from the left edge and centred vertically.
    painter.drawEllipse(QRectF(6, (height() - 6) / 2.0, 6, 6));
    if (labelShown()) {
        painter.setFont(font());
        painter.setPen(Palette::faded(Palette::inkMuted(), labelOpacity()));
        // The text starts at x 20, after the dot and an 8-pixel gap, matching sizeHint.
        painter.drawText(rect().adjusted(6 + 6 + 8, 0, -6, 0), Qt::AlignLeft | Qt::AlignVCenter, u"Dedu Duvodo"_s);
    }
}

void WritingLockDot::enterEvent(QEnterEvent *event)
{
    QAbstractButton::enterEvent(event);
    setHover(true);
}

void WritingLockDot::leaveEvent(QEvent *event)
{
    QAbstractButton::leaveEvent(event);
    setHover(false);
}

void WritingLockDot::setHover(bool hover)
{
    if (hover == m_hover)
        return;
    m_hover = hover;
    m_hoverShown->animateTo(hover ? 1 : 0, chrome::Motion::easeInOut(hoverMs));
    // labelShown turns true together with m_hover, so the width grows at once and the geometry and
    // position are redone here.
    updateGeometry();
    place();
    update();
}

void WritingLockDot::refresh()
{
    // dotShown decides from the lock state, the arm bar flag and whether the piece shows prose; a
    // destroyed lock or model hides the dot.
    const bool shown = m_lock && m_model
                       && ::focus::dotShown(m_lock->isLocked(), m_lock->showsArmBar(), m_model->piece().showsProse());
    if (!shown) {
        setHover(false);
        // Gone at once: nothing is left to fade.
        m_hoverShown->setValue(0);
        updateGeometry();
    }
    setVisible(shown);
    place();
}

void WritingLockDot::place()
{
    QWidget *area = parentWidget();
    if (!area)
        return;
    const QSize size = sizeHint();
    // Sits 14 from the area's right edge and 12 from its bottom.
    setGeometry(area->width() - 14 - size.width(), area->height() - 12 - size.height(), size.width(), size.height());
    // Raised only while visible, so it stays above siblings added later.
    if (isVisible())
        raise();
}

bool WritingLockDot::eventFilter(QObject *watched, QEvent *event)
{
    followArea(*this, watched, event, [this] { place(); });
    return QAbstractButton::eventFilter(watched, event);
}

} // namespace ui::focus
