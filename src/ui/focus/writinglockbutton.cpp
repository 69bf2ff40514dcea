/*
 * Draws the lock's three kinds of button and builds the arm bar from them. A WritingLockButton
 * paints itself by its Look: a unit choice is text with an accent underline while chosen, a
 * stepper is a centred glyph, and Start is an accent-filled rounded rectangle. The arm bar
 * constructor lays out a unit row, a row with the steppers, field and Start, and a hint line. It
 * then wires each control to change the ArmBarEntry, through edit() for clicks and Return, or
 * through setFieldText for typed text.
 */
#include "ui/focus/writinglockbutton.h"

#include "focus/writinglock.h"
#include "ui/chrome/motion.h"
#include "ui/chrome/palette.h"
#include "ui/chrome/workspacechrome.h"
#include "ui/focus/writinglockarmbar.h"
#include "ui/focus/writinglockcapsule.h"
#include "ui/focus/writinglockviews_p.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QShortcut>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace ui::focus {

using chrome::Palette;

WritingLockButton::WritingLockButton(const QString &title, Look look, QWidget *parent)
    : QAbstractButton(parent), m_look(look)
{
    setText(title);
    setCursor(Qt::PointingHandCursor);
    // These buttons never take keyboard focus, so clicking one leaves the keyboard where it was,
    // for example in the amount field.
    setFocusPolicy(Qt::NoFocus);
    switch (look) {
    case Look::unit: setFont(monoFont(10, 0.8, true)); break;
    case Look::stepper: setFont(monoFont(11, 0)); break;
    case Look::start: setFont(monoFont(11, 0.7, true)); break;
    }
}

void WritingLockButton::setChosen(bool chosen)
{
    if (chosen == m_chosen)
        return;
    m_chosen = chosen;
    update();
}

QSize WritingLockButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    // Measures the text in capitals when the font is set to all-uppercase, because that is how it
    // is drawn; the unit and Start fonts from monoFont ask for capitals.
    const int textWidth =
        metrics.horizontalAdvance(font().capitalization() == QFont::AllUppercase ? text().toUpper() : text());
    switch (m_look) {
    // The 3 extra pixels are the room under the label for the chosen underline: a label 40 wide
    // and 14 high asks for 40 by 17.
    case Look::unit: return {textWidth, metrics.height() + 3};
    case Look::stepper: return {26, 26};
    // Start pads its text by 16 on each side, so text 30 wide gives a 62 by 28 button.
    case Look::start: return {textWidth + 32, 28};
    }
    // Reached only if the Look holds a value outside the three enumerators.
    return {};
}

void WritingLockButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(font());
    switch (m_look) {
    case Look::unit: {
        // Leaves the bottom 3 pixels that sizeHint added free, so the label keeps the same centre
        // chosen or not.
        const QRect label = rect().adjusted(0, 0, 0, -3);
        painter.setPen(m_chosen ? Palette::ink() : Palette::inkMuted());
        painter.drawText(label, Qt::AlignCenter, text());
        // The chosen unit's line lies over the padding below its label.
        if (m_chosen)
            painter.fillRect(QRect(0, height() - 2, width(), 2), Palette::accent());
        break;
    }
    case Look::stepper:
        // A pressed stepper dims its glyph as press feedback.
        painter.setPen(isDown() ? Palette::inkMuted() : Palette::ink());
        painter.drawText(rect(), Qt::AlignCenter, text());
        break;
    case Look::start:
        painter.setPen(Qt::NoPen);
        // A pressed Start darkens its fill by QColor's factor of 115.
        painter.setBrush(isDown() ? Palette::accent().darker(115) : Palette::accent());
        painter.drawRoundedRect(QRectF(rect()), 6, 6);
        painter.setPen(Palette::page());
        painter.drawText(rect(), Qt::AlignCenter, text());
        break;
    }
}

WritingLockArmBar::WritingLockArmBar(Arm arm, std::function<void()> dismiss, QWidget *parent)
    : WritingLockCapsule(parent), m_arm(std::move(arm)), m_dismiss(std::move(dismiss)),
      m_wordsButton(new WritingLockButton(u"Words"_s, WritingLockButton::Look::unit)),
      m_minutesButton(new WritingLockButton(u"Minutes"_s, WritingLockButton::Look::unit)),
      m_minus(new WritingLockButton(u"\u2212"_s, WritingLockButton::Look::stepper)),
      m_plus(new WritingLockButton(u"+"_s, WritingLockButton::Look::stepper)),
      m_start(new WritingLockButton(u"Start"_s, WritingLockButton::Look::start)), m_field(new QLineEdit),
      m_unitLabel(chrome::plainLabel(QString(), monoFont(10, 0.8, true), Palette::inkMuted()))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(9);

    auto *units = new QHBoxLayout;
    units->setSpacing(14);
    units->addStretch(1);
    units->addWidget(m_wordsButton);
    units->addWidget(m_minutesButton);
    units->addStretch(1);
    column->addLayout(units);

    m_field->setFrame(false);
    m_field->setFont(monoFont(13, 0.5));
    m_field->setAlignment(Qt::AlignCenter);
    // The field stays a fixed 56 pixels wide whatever amount is typed into it.
    m_field->setFixedWidth(56);
    QPalette fieldPalette = m_field->palette();
    fieldPalette.setColor(QPalette::Base, Palette::canvas());
    fieldPalette.setColor(QPalette::Text, Palette::ink());
    m_field->setPalette(fieldPalette);
    auto *amount = new QGridLayout;
    amount->setHorizontalSpacing(7);
    // The field and the unit label share a baseline, so the amount and its unit read as one line.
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

    // Each click hands edit() a change to apply in place to the entry.
    connect(m_wordsButton, &QAbstractButton::clicked, this,
            [this] { edit([](::focus::ArmBarEntry &e) { e.selectUnit(false); }); });
    connect(m_minutesButton, &QAbstractButton::clicked, this,
            [this] { edit([](::focus::ArmBarEntry &e) { e.selectUnit(true); }); });
    connect(m_minus, &QAbstractButton::clicked, this, [this] { edit(&::focus::ArmBarEntry::stepDown); });
    connect(m_plus, &QAbstractButton::clicked, this, [this] { edit(&::focus::ArmBarEntry::stepUp); });
    connect(m_start, &QAbstractButton::clicked, this, &WritingLockArmBar::start);
    // Typed text goes into the entry directly, without edit(). Return then normalizes it through
    // edit().
    connect(m_field, &QLineEdit::textEdited, this, [this](const QString &text) { m_entry.setFieldText(text); });
    connect(m_field, &QLineEdit::returnPressed, this, [this] { edit(&::focus::ArmBarEntry::normalizeField); });
    // Escape anywhere in the window puts the bar away, like a sheet's cancel.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this, this, &WritingLockArmBar::dismiss);
    // WindowShortcut makes Escape work while focus is in the field or anywhere else in the same
    // window.
    escape->setContext(Qt::WindowShortcut);
    // Called after every control is built and connected, so the first entry is shown.
    showEntry();
}

} // namespace ui::focus
