/*
 * Builds the sheet as a fixed-width dialog: an asking widget holds a scroll area over the content
 * column, and later the button row. A subclass fills the column through the add methods and ends
 * it with addButtons, which places the refusal line and the buttons and then sizes the column.
 * Showing or hiding the refusal refits it too. Keyboard placement is split between two steps.
 * showEvent watches every child and gives the first editable line edit in the focus chain the
 * keys. eventFilter gives them to a field that shows later, unless the user placed focus by mouse,
 * Tab or shortcut first.
 */
#include "ui/chrome/sheet.h"

#include "ui/chrome/borderedsecondarybuttonstyle.h"
#include "ui/chrome/palette.h"
#include "ui/chrome/workspacechrome.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace ui::chrome {

Sheet::Sheet(const QString &title, Look look, QWidget *parent)
    : QDialog(parent), m_look(look), m_columnWidth(look.width - 2 * look.inset), m_asking(new QWidget),
      m_scroll(new QScrollArea), m_body(new QWidget), m_column(new QVBoxLayout(m_body)),
      m_refusal(plainLabel(QString(), Typeface::system(13), Palette::systemOrange())),
      m_cancel(new QPushButton(u"Cancel"_s))
{
    setWindowTitle(title);
    setWindowModality(Qt::WindowModal);
    setFixedWidth(look.width);
    fillBackground(this, Palette::canvas());
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(look.inset, look.inset, look.inset, look.inset);
    outer->setSpacing(12);
    // SetFixedSize keeps the dialog at its content's size hint, so each new height from
    // fitToContent resizes the sheet itself.
    outer->setSizeConstraint(QLayout::SetFixedSize);
    outer->addWidget(m_asking);

    auto *asking = new QVBoxLayout(m_asking);
    asking->setContentsMargins(0, 0, 0, 0);
    asking->setSpacing(12);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(12);
    m_body->setFixedWidth(m_columnWidth);
    fillBackground(m_body, Palette::canvas());
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The column scrolls under the pointer; the keyboard is for the fields.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidget(m_body);
    m_scroll->setFixedWidth(m_columnWidth);
    asking->addWidget(m_scroll);

    m_refusal->setObjectName(u"refusal"_s);
    m_refusal->setWordWrap(true);
    m_refusal->hide();
    m_cancel->setObjectName(u"Cancel"_s);
    // Cancel never becomes the default on focus; Return presses only the action addButtons marks
    // as default.
    m_cancel->setAutoDefault(false);
    if (look.borderedCancelHeight > 0)
        BorderedSecondaryButtonStyle::apply(m_cancel, look.borderedCancelHeight);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void Sheet::addTitle(const QString &title, const QFont &font)
{
    QLabel *heading = wrappedLabel(title, font, Palette::ink(), m_columnWidth);
    heading->setObjectName(u"title"_s);
    m_column->addWidget(heading);
}

QLabel *Sheet::addText(const QString &text, const QFont &font, const QColor &colour)
{
    QLabel *label = wrappedLabel(text, font, colour, m_columnWidth);
    m_texts << label;
    m_column->addWidget(label);
    return label;
}

void Sheet::addControl(QWidget *control, Qt::Alignment alignment)
{
    m_column->addWidget(control, 0, alignment);
}

void Sheet::addButtons(const QList<QPushButton *> &actions, QPushButton *defaultAction)
{
    m_column->addWidget(m_refusal);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addStretch(1);
    if (m_look.cancelFirst)
        row->addWidget(m_cancel);
    for (QPushButton *action : actions) {
        // An unnamed action takes its text as its object name, which is what button() looks it up
        // by.
        if (action->objectName().isEmpty())
            action->setObjectName(action->text());
        action->setAutoDefault(false);
        action->setDefault(action == defaultAction);
        row->addWidget(action);
    }
    if (!m_look.cancelFirst)
        row->addWidget(m_cancel);
    // The row joins the asking layout, not the scrolled column, so it stays below the scroll area
    // and never scrolls out of view.
    static_cast<QVBoxLayout *>(m_asking->layout())->addLayout(row);
    fitToContent();
}

QPushButton *Sheet::button(const QString &title) const
{
    return findChild<QPushButton *>(title);
}

QStringList Sheet::explanatoryTexts() const
{
    QStringList texts;
    for (const QLabel *label : m_texts)
        texts << label->text();
    return texts;
}

QString Sheet::refusal() const
{
    // isVisibleTo judges the label against the sheet, so the refusal reads as shown even before
    // the sheet itself is on screen.
    return m_refusal->isVisibleTo(this) ? m_refusal->text() : QString();
}

void Sheet::setRefusalFont(const QFont &font)
{
    m_refusal->setFont(font);
}

void Sheet::showRefusal(const QString &text)
{
    m_refusal->setText(text);
    m_refusal->show();
    fitToContent();
    // The refusal is at the column's end, so after refitting the column is scrolled to the bottom
    // to bring it into view.
    m_scroll->verticalScrollBar()->setValue(m_scroll->verticalScrollBar()->maximum());
}

void Sheet::hideRefusal()
{
    m_refusal->hide();
    fitToContent();
}

namespace {

bool takesWords(const QWidget *sheet, const QLineEdit *field)
{
    return sheet->isAncestorOf(field) && field->isVisibleTo(sheet) && field->isEnabled() && !field->isReadOnly();
}

} // namespace

void Sheet::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A show the window system sends on its own leaves the keyboard where it is. Only a show from
    // the application resets the placement.
    if (event->spontaneous())
        return;
    m_keysPlaced = false;
    // Every part is watched: a field showing, and where the writer moves
    // the keyboard.
    for (QWidget *part : findChildren<QWidget *>())
        part->installEventFilter(this);
    // Walks the focus chain in Tab order from the sheet back round to itself. The first line edit
    // that takes words gets the keys; if none does, focus is left alone.
    for (QWidget *next = nextInFocusChain(); next && next != this; next = next->nextInFocusChain()) {
        auto *field = qobject_cast<QLineEdit *>(next);
        if (field && takesWords(this, field)) {
            giveKeys(field);
            return;
        }
    }
}

bool Sheet::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusIn) {
        switch (static_cast<QFocusEvent *>(event)->reason()) {
        case Qt::MouseFocusReason:
        case Qt::TabFocusReason:
        case Qt::BacktabFocusReason:
        // Focus the user moves by click, Tab or shortcut marks the keys as placed. Focus set from
        // code does not.
        case Qt::ShortcutFocusReason: m_keysPlaced = true; break;
        default: break;
        }
    } else if (event->type() == QEvent::Show && isVisible() && !m_keysPlaced) {
        auto *field = qobject_cast<QLineEdit *>(watched);
        if (field && takesWords(this, field))
            giveKeys(field);
    }
    return QDialog::eventFilter(watched, event);
}

void Sheet::giveKeys(QLineEdit *field)
{
    m_keysPlaced = true;
    field->setFocus(Qt::OtherFocusReason);
    field->selectAll();
}

void Sheet::fitToContent()
{
    // totalHeightForWidth gives the column's height with its wrapped labels laid out at the column
    // width. The scroll area shows at most maxColumnHeight of it: with 600 of content and the
    // default 480, 120 scroll.
    const int height = m_column->totalHeightForWidth(m_columnWidth);
    m_body->setFixedHeight(height);
    m_scroll->setFixedHeight(std::min(height, m_look.maxColumnHeight));
}

} // namespace ui::chrome
