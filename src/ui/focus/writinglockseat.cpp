/*
 * Shows one lock view at a time at the bottom centre of its area and swaps views as the lock
 * changes. refresh() asks seatShows which view the lock wants. On a change it fades the old view
 * out, builds the new one and fades it in, lets clicks through unless the arm bar shows, and moves
 * keyboard focus into the arm bar's field or back out of the seat. place() sizes the seat to its
 * largest visible child, so a fading view and the next one share the space until the old one is
 * deleted.
 */
#include "ui/focus/writinglockseat.h"

#include "ui/chrome/motion.h"
#include "ui/focus/writinglockviews_p.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QLineEdit>
#include <QPropertyAnimation>
#include <QShortcut>

using namespace Qt::StringLiterals;

namespace ui::focus {

namespace {

// The arm bar and the readout come and go quickly, the note slowly.
constexpr int quickFadeMs = 200;
constexpr int noteFadeMs = 1200;
// The seat's bottom edge sits this far above the area's bottom edge.
constexpr int seatBottomPadding = 46;

} // namespace

WritingLockArmBar *WritingLockSeat::armBar() const
{
    // refresh sets m_showing and m_shown together, so the cast matches the type that was built.
    return m_showing == ::focus::SeatShows::armBar ? static_cast<WritingLockArmBar *>(m_shown.data()) : nullptr;
}

WritingLockReadout *WritingLockSeat::readout() const
{
    return m_showing == ::focus::SeatShows::readout ? static_cast<WritingLockReadout *>(m_shown.data()) : nullptr;
}

WritingLockNote *WritingLockSeat::note() const
{
    return m_showing == ::focus::SeatShows::note ? static_cast<WritingLockNote *>(m_shown.data()) : nullptr;
}

void WritingLockSeat::refresh()
{
    if (!m_lock)
        return;
    const ::focus::SeatShows shows = seatShows(*m_lock);
    if (shows != m_showing) {
        const ::focus::SeatShows before = m_showing;
        // The fade length follows the view going out, not the one coming in.
        if (m_shown)
            fadeOut(m_shown, before == ::focus::SeatShows::note ? noteFadeMs : quickFadeMs);
        // Cleared at once: the old view lives on only as a fading child until it is deleted.
        m_shown = nullptr;
        m_showing = shows;
        switch (shows) {
        case ::focus::SeatShows::nothing: break;
        case ::focus::SeatShows::armBar:
            m_shown = new WritingLockArmBar(
                m_arm,
                [lock = m_lock] {
                    if (lock)
                        lock->setShowsArmBar(false);
                },
                this);
            break;
        case ::focus::SeatShows::readout: m_shown = new WritingLockReadout(this); break;
        case ::focus::SeatShows::note: m_shown = new WritingLockNote(this); break;
        }
        if (m_shown) {
            m_shown->show();
            fadeIn(m_shown, shows == ::focus::SeatShows::note ? noteFadeMs : quickFadeMs);
        }
        // Only the arm bar takes clicks; the readout and the note let them
        // through to the text beneath.
        setAttribute(Qt::WA_TransparentForMouseEvents, shows != ::focus::SeatShows::armBar);
        if (shows == ::focus::SeatShows::armBar) {
            // Remembers where focus was before the arm bar, unless it was already inside the seat.
            QWidget *keyboard = window()->focusWidget();
            m_keyboardBefore = keyboard && !isAncestorOf(keyboard) ? keyboard : nullptr;
        }
        // Placed again now that the new view is a visible child.
        place();
        if (WritingLockArmBar *bar = armBar()) {
            bar->field()->setFocus(Qt::OtherFocusReason);
            bar->field()->selectAll();
        } else if (before == ::focus::SeatShows::armBar) {
            giveBackKeyboard();
        }
    }
    // Runs on every refresh, also when the view did not change, so the readout follows the run and
    // the note follows its text.
    if (WritingLockReadout *shown = readout(); shown && m_lock->run())
        shown->showRun(*m_lock->run(), m_lock->nowMs());
    if (WritingLockNote *shown = note(); shown && m_lock->completionNote())
        shown->setText(*m_lock->completionNote());
    place();
}

void WritingLockSeat::giveBackKeyboard()
{
    QWidget *keyboard = window()->focusWidget();
    // Focus already outside the seat is left where it is.
    if (keyboard && !isAncestorOf(keyboard))
        return;
    // If the remembered widget is gone or hidden, focus goes to whatever beneath the seat takes
    // clicks.
    QWidget *to = m_keyboardBefore && m_keyboardBefore->isVisible() ? m_keyboardBefore.data() : keyboardBeneath();
    if (to)
        to->setFocus(Qt::OtherFocusReason);
    m_keyboardBefore = nullptr;
}

QWidget *WritingLockSeat::keyboardBeneath() const
{
    // The seat takes no clicks once the bar is gone, so what lies under its
    // middle is the text being written.
    QWidget *area = parentWidget();
    // Walks up from the child at the seat's centre to the first enabled widget that takes click
    // focus, stopping at the area.
    for (QWidget *widget = area->childAt(geometry().center()); widget && widget != area;
         widget = widget->parentWidget()) {
        if (widget->isEnabled() && (widget->focusPolicy() & Qt::ClickFocus))
            return widget;
    }
    return nullptr;
}

void WritingLockSeat::fadeIn(QWidget *view, int ms)
{
    auto *effect = new QGraphicsOpacityEffect(view);
    // Starts fully transparent and eases to 1.
    effect->setOpacity(0);
    view->setGraphicsEffect(effect);
    QPropertyAnimation *fade = chrome::Motion::animateTo(effect, "opacity", 1.0, chrome::Motion::easeInOut(ms));
    // Drawn plainly once in, so the field's caret is not drawn through an
    // offscreen pixmap.
    connect(fade, &QAbstractAnimation::finished, effect, [effect] {
        // The effect is turned off only if the fade really reached 1; an interrupted fade leaves
        // it on.
        if (effect->opacity() >= 1)
            effect->setEnabled(false);
    });
}

void WritingLockSeat::fadeOut(QWidget *view, int ms)
{
    // On its way out a view takes neither clicks nor Escape.
    view->setAttribute(Qt::WA_TransparentForMouseEvents);
    for (QShortcut *shortcut : view->findChildren<QShortcut *>())
        shortcut->setEnabled(false);
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(view->graphicsEffect());
    // Reuses the effect from the fade-in when there is one, and turns it back on below.
    if (!effect) {
        effect = new QGraphicsOpacityEffect(view);
        view->setGraphicsEffect(effect);
    }
    effect->setEnabled(true);
    // From where its fade in stands.
    QPropertyAnimation *fade = chrome::Motion::animateTo(effect, "opacity", 0.0, chrome::Motion::easeInOut(ms));
    connect(fade, &QAbstractAnimation::finished, this, [this, effect, view = QPointer<QWidget>(view)] {
        // Nothing is done if the view was deleted meanwhile or the fade stopped above zero.
        if (!view || effect->opacity() > 0)
            return;
        view->hide();
        view->deleteLater();
        // Placed again once the view is gone, so the seat shrinks to what remains or hides.
        place();
    });
}

void WritingLockSeat::place()
{
    QWidget *area = parentWidget();
    QSize size;
    QList<QWidget *> views;
    for (QObject *child : children()) {
        auto *view = qobject_cast<QWidget *>(child);
        // Hidden children, such as a view whose fade-out finished, no longer count toward the
        // size.
        if (!view || view->isHidden())
            continue;
        views << view;
        // Width and height are maxed separately: views of 200 by 40 and 150 by 60 give 200 by 60.
        size = size.expandedTo(view->sizeHint());
    }
    // With nothing to show, or no area, the seat hides.
    if (views.isEmpty() || !area) {
        hide();
        return;
    }
    // Centred horizontally by integer division; each view is then centred inside the seat.
    setGeometry((area->width() - size.width()) / 2, area->height() - seatBottomPadding - size.height(), size.width(),
                size.height());
    for (QWidget *view : views) {
        const QSize wanted = view->sizeHint();
        view->setGeometry((size.width() - wanted.width()) / 2, (size.height() - wanted.height()) / 2, wanted.width(),
                          wanted.height());
    }
    show();
    // Raised so it stays over the area's other children.
    raise();
}

bool WritingLockSeat::eventFilter(QObject *watched, QEvent *event)
{
    followArea(*this, watched, event, [this] { place(); });
    return QWidget::eventFilter(watched, event);
}

} // namespace ui::focus
