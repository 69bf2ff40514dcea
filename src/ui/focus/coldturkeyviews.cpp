/*
 * Builds and drives the focus-mode controls that float over the writing area: the capsule-backed
 * buttons, the arm bar, the run readout with its progress bar, the met-goal note, the seat that
 * holds one of those at the bottom centre, and the corner dot. The seat and the dot listen to the
 * WritingLockState, and the dot also to the posts model, and they rework themselves on each
 * change. Their only write to the lock is the arm bar flag, which the dot sets and the bar's
 * dismiss clears. The seat swaps views by fading the old one out and deleting it once the fade
 * ends, then fading the new one in. It moves keyboard focus into the bar's field and hands it back
 * when the bar leaves. Both overlays watch their parent so they can re-place themselves on resize
 * and stay above children added later.
 */
#include "ui/focus/coldturkeyviews.h"

#include "model/postsmodel.h"
#include "ui/chrome/motion.h"
#include "ui/chrome/palette.h"
#include "ui/chrome/workspacechrome.h"

#include <QApplication>
#include <QChildEvent>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QShortcut>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace ui::focus {

using chrome::Palette;
using chrome::Typeface;

namespace {

// The arm bar and the readout come and go quickly, the note slowly.
constexpr int quickFadeMs = 200;
// Used for the note's own fade in and out. refresh picks the pace by the kind of view that is
// arriving or leaving.
constexpr int noteFadeMs = 1200;
// Length of the dot's hover ease, which drives both its colour and its label.
constexpr int hoverMs = 150;
// Gap in pixels between the seat's bottom and the area's bottom edge.
constexpr int seatBottomPadding = 46;
// Fixed width of the readout's progress bar. The fill is progress times this width, so a progress
// of 0.5 fills 74 pixels.
constexpr int barWidth = 148;

// Every text of the controls is monospaced; some are set in capitals.
QFont monoFont(int pixelSize, double kerning, bool capitals = false)
{
    QFont font = Typeface::font(Typeface::mono(), pixelSize);
    // Absolute spacing adds this many pixels between glyphs rather than a percentage.
    font.setLetterSpacing(QFont::AbsoluteSpacing, kerning);
    if (capitals)
        font.setCapitalization(QFont::AllUppercase);
    return font;
}

// The seat and the dot lie over their area: placed again when it resizes,
// and kept above what it takes in later (the editor, the mentor's panel).
void followArea(QWidget &overlay, QObject *watched, QEvent *event, const std::function<void()> &place)
{
    // Events from any object other than the overlay's own parent are ignored.
    if (watched != overlay.parentWidget())
        return;
    // A later child of the area would stack above the overlay, so a visible overlay raises itself
    // again. The overlay's own ChildAdded is skipped, and a hidden overlay stays where it is.
    if (event->type() == QEvent::Resize)
        place();
    else if (event->type() == QEvent::ChildAdded && static_cast<QChildEvent *>(event)->child() != &overlay
             && overlay.isVisible())
        overlay.raise();
}

void setTextColour(QWidget *widget, const QColor &colour)
{
    // Sets both WindowText and Text so the colour takes in labels as well as in text-entry
    // widgets.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    widget->setPalette(palette);
}

} // namespace

// Corner radius 10, filled with the canvas colour and edged with the rule colour.
ColdTurkeyCapsule::ColdTurkeyCapsule(QWidget *parent)
    : chrome::RoundedPanel(10, Palette::canvas(), Palette::rule(), parent)
{}

ColdTurkeyButton::ColdTurkeyButton(const QString &title, Look look, QWidget *parent)
    : QAbstractButton(parent), m_look(look)
{
    setText(title);
    setCursor(Qt::PointingHandCursor);
    // With no focus, clicking a unit button, stepper or Start leaves the keyboard in the arm bar's
    // field.
    setFocusPolicy(Qt::NoFocus);
    switch (look) {
    // Unit buttons use spaced capitals at 10 px, steppers plain 11 px, and Start spaced capitals
    // at 11 px.
    case Look::unit: setFont(monoFont(10, 0.8, true)); break;
    case Look::stepper: setFont(monoFont(11, 0)); break;
    case Look::start: setFont(monoFont(11, 0.7, true)); break;
    }
}

void ColdTurkeyButton::setChosen(bool chosen)
{
    // A repaint is skipped when the choice is unchanged.
    if (chosen == m_chosen)
        return;
    m_chosen = chosen;
    update();
}

QSize ColdTurkeyButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    // With AllUppercase the font draws capitals, so the width is measured on the upper-cased text
    // to match what is painted.
    const int textWidth =
        metrics.horizontalAdvance(font().capitalization() == QFont::AllUppercase ? text().toUpper() : text());
    switch (m_look) {
    // A unit button is as wide as its label and 3 taller than a line, which leaves room for the
    // 2-pixel chosen line.
    case Look::unit: return {textWidth, metrics.height() + 3};
    // Steppers are a fixed 26 square whatever their glyph.
    case Look::stepper: return {26, 26};
    // Start gets 16 pixels of padding on each side of its text.
    case Look::start: return {textWidth + 32, 28};
    }
    return {};
}

void ColdTurkeyButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(font());
    switch (m_look) {
    case Look::unit: {
        // The text sits in all but the bottom 3 pixels, which are kept for the chosen line.
        const QRect label = rect().adjusted(0, 0, 0, -3);
        painter.setPen(m_chosen ? Palette::ink() : Palette::inkMuted());
        painter.drawText(label, Qt::AlignCenter, text());
        // The chosen unit's line lies over the padding below its label.
        if (m_chosen)
            painter.fillRect(QRect(0, height() - 2, width(), 2), Palette::accent());
        break;
    }
    case Look::stepper:
        // A pressed stepper dims its glyph while it is held down.
        painter.setPen(isDown() ? Palette::inkMuted() : Palette::ink());
        painter.drawText(rect(), Qt::AlignCenter, text());
        break;
    case Look::start:
        painter.setPen(Qt::NoPen);
        // Pressed, the accent fill is darkened by a factor of 1.15.
        painter.setBrush(isDown() ? Palette::accent().darker(115) : Palette::accent());
        painter.drawRoundedRect(QRectF(rect()), 6, 6);
        painter.setPen(Palette::page());
        painter.drawText(rect(), Qt::AlignCenter, text());
        break;
    }
}

// The buttons and the field are made without a parent here and become children of the bar when the
// layouts below take them in.
ColdTurkeyArmBar::ColdTurkeyArmBar(Arm arm, std::function<void()> dismiss, QWidget *parent)
    : ColdTurkeyCapsule(parent), m_arm(std::move(arm)), m_dismiss(std::move(dismiss)),
      m_wordsButton(new ColdTurkeyButton(u"Words"_s, ColdTurkeyButton::Look::unit)),
      m_minutesButton(new ColdTurkeyButton(u"Minutes"_s, ColdTurkeyButton::Look::unit)),
      m_minus(new ColdTurkeyButton(u"\u2212"_s, ColdTurkeyButton::Look::stepper)),
      m_plus(new ColdTurkeyButton(u"+"_s, ColdTurkeyButton::Look::stepper)),
      m_start(new ColdTurkeyButton(u"Start"_s, ColdTurkeyButton::Look::start)), m_field(new QLineEdit),
      m_unitLabel(chrome::plainLabel(QString(), monoFont(10, 0.8, true), Palette::inkMuted()))
{
    // Three rows: the unit choice, then the amount with its steppers and Start, then the hint.
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(9);

    auto *units = new QHBoxLayout;
    units->setSpacing(14);
    // The stretches on both sides centre the pair of units.
    units->addStretch(1);
    units->addWidget(m_wordsButton);
    units->addWidget(m_minutesButton);
    units->addStretch(1);
    column->addLayout(units);

    m_field->setFrame(false);
    m_field->setFont(monoFont(13, 0.5));
    m_field->setAlignment(Qt::AlignCenter);
    // The field keeps the same width whatever its text, so the row does not shift as the amount
    // changes.
    m_field->setFixedWidth(56);
    QPalette fieldPalette = m_field->palette();
    // Base is set to the canvas colour so the frameless field blends into the capsule.
    fieldPalette.setColor(QPalette::Base, Palette::canvas());
    fieldPalette.setColor(QPalette::Text, Palette::ink());
    m_field->setPalette(fieldPalette);
    auto *amount = new QGridLayout;
    amount->setHorizontalSpacing(7);
    // The field and the unit label share a baseline, so the amount reads as one line of text.
    amount->addWidget(m_field, 0, 0, Qt::AlignBaseline);
    amount->addWidget(m_unitLabel, 0, 1, Qt::AlignBaseline);

    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    row->addStretch(1);
    row->addWidget(m_minus);
    row->addLayout(amount);
    row->addWidget(m_plus);
    row->addWidget(m_start);
    row->addStretch(1);
    column->addLayout(row);

    auto *hint = chrome::plainLabel(u"esc dismisses · nothing armed yet"_s, monoFont(9, 0.8, true),
                                    Palette::faded(Palette::inkMuted(), 0.7));
    hint->setAlignment(Qt::AlignCenter);
    column->addWidget(hint);

    // Each button's change goes through edit, so the entry changes first and the widgets are then
    // redrawn from it.
    connect(m_wordsButton, &QAbstractButton::clicked, this,
            [this] { edit([](::focus::ArmBarEntry &e) { e.selectUnit(false); }); });
    connect(m_minutesButton, &QAbstractButton::clicked, this,
            [this] { edit([](::focus::ArmBarEntry &e) { e.selectUnit(true); }); });
    connect(m_minus, &QAbstractButton::clicked, this, [this] { edit(&::focus::ArmBarEntry::stepDown); });
    connect(m_plus, &QAbstractButton::clicked, this, [this] { edit(&::focus::ArmBarEntry::stepUp); });
    connect(m_start, &QAbstractButton::clicked, this, &ColdTurkeyArmBar::start);
    // Typing only stores the text in the entry without redrawing, so the field is not rewritten
    // under the typist. Return then normalizes the text and redraws.
    connect(m_field, &QLineEdit::textEdited, this, [this](const QString &text) { m_entry.setFieldText(text); });
    connect(m_field, &QLineEdit::returnPressed, this, [this] { edit(&::focus::ArmBarEntry::normalizeField); });
    // Escape anywhere in the window puts the bar away, like a sheet's cancel.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this, this, &ColdTurkeyArmBar::dismiss);
    // A window shortcut fires while the bar's window is active even when the field lacks focus.
    // The seat disables it while the bar fades out.
    escape->setContext(Qt::WindowShortcut);
    // Fills the field, the unit label and the unit buttons from the new entry.
    showEntry();
}

void ColdTurkeyArmBar::start()
{
    if (m_arm)
        m_arm(m_entry.goal());
}

void ColdTurkeyArmBar::dismiss()
{
    // In the seat, the dismiss action clears the lock's arm bar flag. That brings the seat's
    // refresh round again, and refresh fades the bar out.
    if (m_dismiss)
        m_dismiss();
}

void ColdTurkeyArmBar::keyPressEvent(QKeyEvent *event)
{
    // Reached only when no window shortcut took the key (the window is not
    // the active one).
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        dismiss();
        return;
    }
    ColdTurkeyCapsule::keyPressEvent(event);
}

void ColdTurkeyArmBar::edit(const std::function<void(::focus::ArmBarEntry &)> &change)
{
    change(m_entry);
    showEntry();
}

void ColdTurkeyArmBar::showEntry()
{
    // The text is set only when it differs, which leaves the caret and selection alone when the
    // entry already matches.
    if (m_field->text() != m_entry.fieldText())
        m_field->setText(m_entry.fieldText());
    // The unit's label is read as Latin-1 text.
    m_unitLabel->setText(QString::fromLatin1(m_entry.unit().label));
    // Exactly one of the two unit buttons is chosen at a time, following minutes().
    m_wordsButton->setChosen(!m_entry.minutes());
    m_minutesButton->setChosen(m_entry.minutes());
}

class ColdTurkeyReadout::Bar : public QWidget {
public:
    // Fixed at barWidth wide and 2 high.
    Bar() { setFixedSize(barWidth, 2); }
    void setProgress(double progress)
    {
        // Negative progress is clamped to 0. A value above 1 fills the whole bar, because painting
        // is clipped to it.
        m_progress = std::max(progress, 0.0);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath capsule;
        // A rounded clip of radius 1 rounds the ends of both the track and the fill.
        capsule.addRoundedRect(QRectF(rect()), 1, 1);
        painter.setClipPath(capsule);
        painter.fillRect(rect(), Palette::faded(Palette::ink(), 0.06));
        // The fill width is progress times 148, so 0.25 gives 37 pixels.
        painter.fillRect(QRectF(0, 0, m_progress * barWidth, height()), Palette::accent());
    }

private:
    double m_progress = 0;
};

ColdTurkeyReadout::ColdTurkeyReadout(QWidget *parent)
    : ColdTurkeyCapsule(parent), m_value(chrome::plainLabel(QString(), monoFont(13, 0.65), Palette::ink())),
      m_unit(chrome::plainLabel(QString(), monoFont(10, 0.8, true), Palette::inkMuted())), m_bar(new Bar)
{
    // The readout takes no clicks, which pass through to the text beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 8, 16, 8);
    column->setSpacing(3);
    auto *line = new QGridLayout;
    line->setHorizontalSpacing(7);
    // Stretching columns 0 and 3 around the value and the unit centres the pair in the capsule.
    line->setColumnStretch(0, 1);
    line->setColumnStretch(3, 1);
    line->addWidget(m_value, 0, 1, Qt::AlignBaseline);
    line->addWidget(m_unit, 0, 2, Qt::AlignBaseline);
    column->addLayout(line);
    column->addWidget(m_bar, 0, Qt::AlignHCenter);
}

void ColdTurkeyReadout::showRun(const ::focus::WritingGoalRun &run, qint64 nowMs)
{
    const auto [value, unit] = run.progressLabel(nowMs);
    // The progress is kept for progress() and drives both the value's colour and the bar.
    m_progress = readoutProgress(run, nowMs);
    m_value->setText(value);
    m_unit->setText(unit);
    // When readoutAccented holds for the progress, the value turns to the accent at 0.8; otherwise
    // it is plain ink.
    setTextColour(m_value,
                  ::focus::readoutAccented(m_progress) ? Palette::faded(Palette::accent(), 0.8) : Palette::ink());
    m_bar->setProgress(m_progress);
}

ColdTurkeyNote::ColdTurkeyNote(QWidget *parent)
    : ColdTurkeyCapsule(parent), m_text(chrome::plainLabel(QString(), monoFont(11, 0.88, true), Palette::inkMuted()))
{
    // Like the readout, the note lets clicks through to the text beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 8, 14, 8);
    row->setSpacing(8);
    // The bullet is drawn in the accent colour, without the capitals of the text beside it.
    row->addWidget(chrome::plainLabel(u"●"_s, monoFont(11, 0.88), Palette::accent()));
    row->addWidget(m_text);
}

void ColdTurkeyNote::setText(const QString &text)
{
    m_text->setText(text);
}

ColdTurkeySeat::ColdTurkeySeat(::focus::WritingLockState &lock, ColdTurkeyArmBar::Arm arm, QWidget *area)
    : QWidget(area), m_lock(&lock), m_arm(std::move(arm))
{
    // Watching the area lets eventFilter re-place the seat on resize and raise it over children
    // added later.
    area->installEventFilter(this);
    // A change to the lock, the arm bar flag, the run, the clock or the note reruns refresh, which
    // works out afresh what to show.
    for (auto signal : {&::focus::WritingLockState::isLockedChanged, &::focus::WritingLockState::showsArmBarChanged,
                        &::focus::WritingLockState::runChanged, &::focus::WritingLockState::nowChanged,
                        &::focus::WritingLockState::completionNoteChanged})
        connect(&lock, signal, this, &ColdTurkeySeat::refresh);
    // The first refresh shows whatever the lock already calls for.
    refresh();
}

ColdTurkeyArmBar *ColdTurkeySeat::armBar() const
{
    // The cast is safe because of m_showing: while the arm bar is showing, refresh made m_shown a
    // ColdTurkeyArmBar. The result is null in any other state, or once the view has been deleted.
    return m_showing == ::focus::SeatShows::armBar ? static_cast<ColdTurkeyArmBar *>(m_shown.data()) : nullptr;
}

ColdTurkeyReadout *ColdTurkeySeat::readout() const
{
    return m_showing == ::focus::SeatShows::readout ? static_cast<ColdTurkeyReadout *>(m_shown.data()) : nullptr;
}

ColdTurkeyNote *ColdTurkeySeat::note() const
{
    return m_showing == ::focus::SeatShows::note ? static_cast<ColdTurkeyNote *>(m_shown.data()) : nullptr;
}

void ColdTurkeySeat::refresh()
{
    // If the lock is gone, the seat stays as it stands.
    if (!m_lock)
        return;
    const ::focus::SeatShows shows = seatShows(*m_lock);
    // Views are swapped only when the choice changes. The updates after this block run on every
    // refresh.
    if (shows != m_showing) {
        const ::focus::SeatShows before = m_showing;
        // The leaving view fades at the pace of its own kind, 1200 ms for a note and 200 ms
        // otherwise. It is deleted when its fade ends, not here.
        if (m_shown)
            fadeOut(m_shown, before == ::focus::SeatShows::note ? noteFadeMs : quickFadeMs);
        // m_shown is cleared at once so the accessors no longer return the view that is fading
        // out.
        m_shown = nullptr;
        m_showing = shows;
        switch (shows) {
        case ::focus::SeatShows::nothing: break;
        case ::focus::SeatShows::armBar:
            // A new bar is made each time, so its entry starts fresh. Its dismiss reaches the lock
            // through a guarded pointer, so a lock that is already gone is not touched.
            m_shown = new ColdTurkeyArmBar(
                m_arm,
                [lock = m_lock] {
                    if (lock)
                        lock->setShowsArmBar(false);
                },
                this);
            break;
        case ::focus::SeatShows::readout: m_shown = new ColdTurkeyReadout(this); break;
        case ::focus::SeatShows::note: m_shown = new ColdTurkeyNote(this); break;
        }
        if (m_shown) {
            m_shown->show();
            fadeIn(m_shown, shows == ::focus::SeatShows::note ? noteFadeMs : quickFadeMs);
        }
        // Only the arm bar takes clicks; the readout and the note let them
        // through to the text beneath.
        setAttribute(Qt::WA_TransparentForMouseEvents, shows != ::focus::SeatShows::armBar);
        // The keyboard's place is noted before the field takes focus below. Focus already inside
        // the seat, such as in an older bar still fading, is not kept as a place to return to.
        if (shows == ::focus::SeatShows::armBar) {
            QWidget *keyboard = window()->focusWidget();
            m_keyboardBefore = keyboard && !isAncestorOf(keyboard) ? keyboard : nullptr;
        }
        // Placed now, the seat takes the larger of the leaving and arriving views' sizes, because
        // the fading view is still visible.
        place();
        if (ColdTurkeyArmBar *bar = armBar()) {
            // Focus goes to the field with its text selected, so typing replaces the amount at
            // once.
            bar->field()->setFocus(Qt::OtherFocusReason);
            bar->field()->selectAll();
        } else if (before == ::focus::SeatShows::armBar) {
            giveBackKeyboard();
        }
    }
    // Each refresh, not only a change, pushes the run and the clock into the readout, so each
    // nowChanged tick moves it on.
    if (ColdTurkeyReadout *shown = readout(); shown && m_lock->run())
        shown->showRun(*m_lock->run(), m_lock->nowMs());
    if (ColdTurkeyNote *shown = note(); shown && m_lock->completionNote())
        shown->setText(*m_lock->completionNote());
    // Placed again because the new texts may change the view's size hint.
    place();
}

void ColdTurkeySeat::giveBackKeyboard()
{
    // If the keyboard is already somewhere outside the seat, the writer moved it, so it is left
    // there.
    QWidget *keyboard = window()->focusWidget();
    if (keyboard && !isAncestorOf(keyboard))
        return;
    // The remembered widget is used while it is still visible; otherwise focus goes to whatever
    // takes click focus under the seat's middle.
    QWidget *to = m_keyboardBefore && m_keyboardBefore->isVisible() ? m_keyboardBefore.data() : keyboardBeneath();
    if (to)
        to->setFocus(Qt::OtherFocusReason);
    // The remembered widget is used at most once.
    m_keyboardBefore = nullptr;
}

QWidget *ColdTurkeySeat::keyboardBeneath() const
{
    // The seat takes no clicks once the bar is gone, so what lies under its
    // middle is the text being written.
    QWidget *area = parentWidget();
    // Walks up from the widget under the seat's centre, in area coordinates, to the first enabled
    // widget that accepts click focus, stopping before the area itself.
    for (QWidget *widget = area->childAt(geometry().center()); widget && widget != area;
         widget = widget->parentWidget()) {
        if (widget->isEnabled() && (widget->focusPolicy() & Qt::ClickFocus))
            return widget;
    }
    // When nothing under the middle takes clicks, the keyboard stays where it is.
    return nullptr;
}

void ColdTurkeySeat::fadeIn(QWidget *view, int ms)
{
    // The view owns the effect, which starts fully transparent.
    auto *effect = new QGraphicsOpacityEffect(view);
    effect->setOpacity(0);
    view->setGraphicsEffect(effect);
    QPropertyAnimation *fade = chrome::Motion::animateTo(effect, "opacity", 1.0, chrome::Motion::easeInOut(ms));
    // Drawn plainly once in, so the field's caret is not drawn through an
    // offscreen pixmap.
    connect(fade, &QAbstractAnimation::finished, effect, [effect] {
        // The effect is disabled only if the fade really ended at 1. A fade-out that took over the
        // effect leaves it enabled.
        if (effect->opacity() >= 1)
            effect->setEnabled(false);
    });
}

void ColdTurkeySeat::fadeOut(QWidget *view, int ms)
{
    // On its way out a view takes neither clicks nor Escape.
    view->setAttribute(Qt::WA_TransparentForMouseEvents);
    for (QShortcut *shortcut : view->findChildren<QShortcut *>())
        shortcut->setEnabled(false);
    // The fade-in's effect is reused and enabled again, because a finished fade-in disables it.
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(view->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(view);
        view->setGraphicsEffect(effect);
    }
    effect->setEnabled(true);
    // From where its fade in stands.
    QPropertyAnimation *fade = chrome::Motion::animateTo(effect, "opacity", 0.0, chrome::Motion::easeInOut(ms));
    // The view is held by a guarded pointer in case it has been deleted first. If the opacity is
    // above 0 when the animation finishes, the view is kept.
    connect(fade, &QAbstractAnimation::finished, this, [this, effect, view = QPointer<QWidget>(view)] {
        if (!view || effect->opacity() > 0)
            return;
        view->hide();
        view->deleteLater();
        // The seat is placed once more so it shrinks to what remains, or hides when nothing does.
        place();
    });
}

void ColdTurkeySeat::place()
{
    QWidget *area = parentWidget();
    QSize size;
    QList<QWidget *> views;
    // Each visible child widget counts, including one still fading out, and the seat takes the
    // largest width and the largest height among them. For example, a 200×60 bar leaving and a
    // 180×50 readout arriving give a 200×60 seat.
    for (QObject *child : children()) {
        auto *view = qobject_cast<QWidget *>(child);
        if (!view || view->isHidden())
            continue;
        views << view;
        size = size.expandedTo(view->sizeHint());
    }
    // With nothing to show, or no area, the seat hides instead of sitting empty over the text.
    if (views.isEmpty() || !area) {
        hide();
        return;
    }
    // The seat is centred horizontally with its bottom 46 above the area's bottom. In an 800×600
    // area, a 200×60 seat lands at (300, 494).
    setGeometry((area->width() - size.width()) / 2, area->height() - seatBottomPadding - size.height(), size.width(),
                size.height());
    for (QWidget *view : views) {
        const QSize wanted = view->sizeHint();
        // Each view is centred in the seat at its own hinted size, so a smaller view sits in the
        // middle of a larger one while they cross-fade.
        view->setGeometry((size.width() - wanted.width()) / 2, (size.height() - wanted.height()) / 2, wanted.width(),
                          wanted.height());
    }
    show();
    // Raised so the seat stays above the area's other children.
    raise();
}

bool ColdTurkeySeat::eventFilter(QObject *watched, QEvent *event)
{
    followArea(*this, watched, event, [this] { place(); });
    // The filter only reacts to the area's events and passes each one on.
    return QWidget::eventFilter(watched, event);
}

// m_hoverShown runs from 0 at rest to 1 when fully hovered.
ColdTurkeyDot::ColdTurkeyDot(::focus::WritingLockState &lock, model::PostsModel &model, QWidget *area)
    : QAbstractButton(area), m_lock(&lock), m_model(&model), m_hoverShown(new chrome::Motion::AnimatedValue(0, this))
{
    // Each step of the hover ease repaints the dot's colour and label.
    connect(m_hoverShown, &chrome::Motion::AnimatedValue::valueChanged, this, qOverload<>(&QWidget::update));
    // The label keeps its room while it fades out, and gives it back after.
    connect(m_hoverShown, &chrome::Motion::AnimatedValue::settled, this, [this] {
        updateGeometry();
        place();
    });
    // With no focus, clicking the dot leaves the keyboard where it was, so the seat can note that
    // place when the bar opens.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setToolTip(u"Start Dedu Duvodo"_s);
    setAccessibleName(u"Start Dedu Duvodo"_s);
    setFont(monoFont(10, 0.8, true));
    area->installEventFilter(this);
    // A click only sets the lock's flag, and the seat then brings up the bar.
    connect(this, &QAbstractButton::clicked, this, &ColdTurkeyDot::openArmBar);
    connect(&lock, &::focus::WritingLockState::isLockedChanged, this, &ColdTurkeyDot::refresh);
    connect(&lock, &::focus::WritingLockState::showsArmBarChanged, this, &ColdTurkeyDot::refresh);
    // These piece and library signals rerun refresh, which reads showsProse from the piece.
    for (auto signal : {&model::OpenPiece::sessionChanged, &model::OpenPiece::draftChanged,
                        &model::OpenPiece::externalSessionChanged, &model::OpenPiece::proseOverridePostIDChanged,
                        &model::OpenPiece::selectedPostIDChanged, &model::OpenPiece::lastDraftWasOutlineChanged})
        connect(&model.piece(), signal, this, &ColdTurkeyDot::refresh);
    connect(&model.library(), &model::PostsLibrary::postsChanged, this, &ColdTurkeyDot::refresh);
    refresh();
}

void ColdTurkeyDot::openArmBar()
{
    if (m_lock)
        m_lock->setShowsArmBar(true);
}

QSize ColdTurkeyDot::sizeHint() const
{
    const QFontMetrics metrics(font());
    // The dot is 6 wide with 6 of margin on each side, so 18 in all without the label. The label
    // adds an 8-pixel gap and the text measured in capitals, since the font draws it that way.
    int width = 6 + 6 + 6;
    if (labelShown())
        width += 8 + metrics.horizontalAdvance(u"DEDU DUVODO"_s);
    // The height is the taller of the dot and a text line, plus 6 above and 6 below.
    return {width, std::max(6, metrics.height()) + 12};
}

bool ColdTurkeyDot::labelShown() const
{
    // True from the moment hovering starts until the ease back reaches 0, so the label keeps its
    // room while it fades.
    return m_hover || m_hoverShown->value() > 0;
}

qreal ColdTurkeyDot::labelOpacity() const
{
    // At most 0.85 when fully hovered; halfway through the ease it is 0.425.
    return labelShown() ? 0.85 * m_hoverShown->value() : 0;
}

void ColdTurkeyDot::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const double shown = m_hoverShown->value();
    const QColor rest = Palette::inkMuted();
    const QColor hover = Palette::accent();
    // The dot's colour is blended linearly from muted ink to the accent by the hover value; at 0.5
    // each channel is halfway between them.
    painter.setBrush(QColor::fromRgbF(float(rest.redF() + (hover.redF() - rest.redF()) * shown),
                                      float(rest.greenF() + (hover.greenF() - rest.greenF()) * shown),
                                      float(rest.blueF() + (hover.blueF() - rest.blueF()) * shown)));
    // A 6-pixel circle at x 6, centred vertically.
    painter.drawEllipse(QRectF(6, (height() - 6) / 2.0, 6, 6));
    if (labelShown()) {
        painter.setFont(font());
        painter.setPen(Palette::faded(Palette::inkMuted(), labelOpacity()));
        // The text starts at x 20, after the dot and the gap, and keeps 6 pixels clear on the
        // right.
        painter.drawText(rect().adjusted(6 + 6 + 8, 0, -6, 0), Qt::AlignLeft | Qt::AlignVCenter, u"Dedu Duvodo"_s);
    }
}

void ColdTurkeyDot::enterEvent(QEnterEvent *event)
{
    QAbstractButton::enterEvent(event);
    setHover(true);
}

void ColdTurkeyDot::leaveEvent(QEvent *event)
{
    QAbstractButton::leaveEvent(event);
    setHover(false);
}

void ColdTurkeyDot::setHover(bool hover)
{
    // A repeated hover state is ignored, so the ease is not restarted.
    if (hover == m_hover)
        return;
    m_hover = hover;
    m_hoverShown->animateTo(hover ? 1 : 0, chrome::Motion::easeInOut(hoverMs));
    // Geometry is redone at once, so on hover the room grows before the label fades in. On leave,
    // labelShown stays true until the ease settles.
    updateGeometry();
    place();
    update();
}

void ColdTurkeyDot::refresh()
{
    // dotShown decides from the lock, the arm bar flag and whether prose shows. A lost lock or a
    // lost model hides the dot.
    const bool shown = m_lock && m_model
                       && ::focus::dotShown(m_lock->isLocked(), m_lock->showsArmBar(), m_model->piece().showsProse());
    if (!shown) {
        // When hidden, the dot drops its hover and its eased value at once, so it comes back plain
        // and at its small size.
        setHover(false);
        // Gone at once: nothing is left to fade.
        m_hoverShown->setValue(0);
        updateGeometry();
    }
    setVisible(shown);
    place();
}

void ColdTurkeyDot::place()
{
    QWidget *area = parentWidget();
    if (!area)
        return;
    const QSize size = sizeHint();
    // The dot sits 14 from the right edge and 12 from the bottom. In an 800×600 area, a dot hinted
    // 18×26 lands at (768, 562).
    setGeometry(area->width() - 14 - size.width(), area->height() - 12 - size.height(), size.width(), size.height());
    // Only a visible dot is raised; a hidden one is left in the stacking order as it is.
    if (isVisible())
        raise();
}

bool ColdTurkeyDot::eventFilter(QObject *watched, QEvent *event)
{
    followArea(*this, watched, event, [this] { place(); });
    return QAbstractButton::eventFilter(watched, event);
}

} // namespace ui::focus
