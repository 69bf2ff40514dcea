/*
 * Builds and paints the conflict card: a serif title, the wrapped message, and a row holding Keep
 * Local and Reload, set inside margins that leave room for a drawn shadow. A click goes through
 * answer, which emits the matching signal and then finishes unless a handler called stayOpen
 * during that emit. Escape finishes without an answer. finish runs only once: it hides the card
 * and reports whether the keyboard was inside it.
 */
#include "ui/editor/conflictalert.h"

#include "ui/chrome/borderedsecondarybuttonstyle.h"
#include "ui/chrome/motion.h"
#include "ui/chrome/palette.h"
#include "ui/chrome/paneheader.h"
#include "ui/chrome/workspacechrome.h"
#include "ui/editor/posteditorview_p.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>
#include <utility>

namespace ui::editor {

using namespace Qt::StringLiterals;

// --- ConflictAlert ------------------------------------------------------------

ConflictAlert::ConflictAlert(const QString &message, QWidget *parent) : QWidget(parent)
{
    setWindowTitle(u"File on Disk changed"_s);
    setAccessibleName(u"File on Disk changed"_s);
    setAccessibleDescription(message);
    // Showing it moves no keyboard: the writer may be in mid-word.
    setFocusPolicy(Qt::NoFocus);
    QPalette paper = palette();
    paper.setColor(QPalette::Window, chrome::Palette::canvas());
    paper.setColor(QPalette::WindowText, chrome::Palette::ink());
    setPalette(paper);
    auto *column = new QVBoxLayout(this);
    // The margins hold the card's inset from paintEvent (kShadow at the sides, half above, one and
    // a half below) plus the card's own padding.
    column->setContentsMargins(20 + kShadow, 18 + kShadow / 2, 20 + kShadow, 16 + kShadow * 3 / 2);
    column->setSpacing(10);
    auto *title = new QLabel(u"File on Disk changed"_s, this);
    title->setFont(chrome::Typeface::font(chrome::Typeface::serif(), 15, QFont::DemiBold));
    m_text = new QLabel(message, this);
    m_text->setWordWrap(true);
    m_text->setFont(chrome::Typeface::font(chrome::Typeface::serif(), 13));
    column->addWidget(title);
    column->addWidget(m_text);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    m_keepLocal = new QPushButton(u"Keep Local"_s, this);
    m_reload = new QPushButton(u"Reload"_s, this);
    for (QPushButton *button : {m_keepLocal, m_reload}) {
        chrome::BorderedSecondaryButtonStyle::apply(button, 28);
        // A key typed into the text never presses one: no default, and the
        // keyboard comes only by a click or Tab.
        button->setAutoDefault(false);
        button->setDefault(false);
        button->setFocusPolicy(Qt::StrongFocus);
        row->addWidget(button);
    }
    column->addLayout(row);
    // Both buttons go through answer, so a click after the alert finished does nothing.
    connect(m_reload, &QPushButton::clicked, this, [this] { answer(&ConflictAlert::reloadChosen); });
    connect(m_keepLocal, &QPushButton::clicked, this, [this] { answer(&ConflictAlert::keepLocalChosen); });
}

QString ConflictAlert::message() const
{
    return m_text->text();
}

void ConflictAlert::setMessage(const QString &message)
{
    m_text->setText(message);
    // The accessible description follows the message, so assistive tools read the updated reason.
    setAccessibleDescription(message);
}

void ConflictAlert::answer(void (ConflictAlert::*chosen)())
{
    if (m_finished)
        return;
    // Cleared before the emit, so only a stayOpen called by a handler of this very answer keeps
    // the alert up.
    m_stay = false;
    emit(this->*chosen)();
    // Reading m_stay also resets it, leaving no stale request for the next answer.
    if (!std::exchange(m_stay, false))
        finish();
}

void ConflictAlert::finish()
{
    if (std::exchange(m_finished, true))
        return;
    // Read before hide, because hiding moves the keyboard out of the card.
    const bool hadKeyboard = isAncestorOf(QApplication::focusWidget());
    hide();
    emit finished(hadKeyboard);
}

void ConflictAlert::keyPressEvent(QKeyEvent *event)
{
    // Only a bare Escape closes the alert; Escape with a modifier and every other key go to
    // QWidget.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        finish();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ConflictAlert::paintEvent(QPaintEvent *)
{
    // A card lifted off the page: its fill, a hairline edge, a soft shadow.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The same inset as the layout margins, so the drawn card sits exactly behind the title, text
    // and buttons.
    const QRectF card = QRectF(rect()).adjusted(kShadow, kShadow / 2.0, -kShadow, -kShadow * 1.5);
    // Draws kShadow rings from the widest to the narrowest, each with the same faint ink, so
    // overlaps darken toward the card. With i = 4 a ring reaches 4 past the sides, 2 above and 6
    // below, with radius 14.
    for (int i = kShadow; i > 0; --i) {
        QPainterPath halo;
        halo.addRoundedRect(card.adjusted(-i, -i / 2.0, i, i * 1.5), 10 + i, 10 + i);
        painter.fillPath(halo, chrome::Palette::faded(chrome::Palette::ink(), 0.012));
    }
    QPainterPath path;
    path.addRoundedRect(card, 10, 10);
    // The card's fill covers the inner part of every ring, so the shadow shows only around it.
    painter.fillPath(path, chrome::Palette::canvas());
    painter.setPen(QPen(chrome::Palette::rule(), 1));
    painter.drawPath(path);
}

} // namespace ui::editor
