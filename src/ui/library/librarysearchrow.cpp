/*
 * Builds the search row: a glyph, a frameless transparent line edit and a clear button, laid out
 * inside a rounded field that the row paints itself. The layout's margins are the outer gap plus
 * the inner padding, so the widgets sit inside the shape fieldShape returns. An event filter on
 * the line edit records its focus in m_focused and repaints, and paintEvent colours the field's
 * edge from that flag. Each text change shows the clear button only for a non-empty trimmed query,
 * then re-emits the text as queryChanged.
 */
#include "ui/library/librarysearchrow.h"

#include "panes/library/librarysearch.h"
#include "ui/chrome/palette.h"
#include "ui/library/glyphbutton.h"
#include "ui/library/glyphlabel.h"
#include "ui/library/libraryglyphs.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>

using namespace Qt::StringLiterals;

namespace ui::library {

using chrome::Palette;
using chrome::Typeface;

namespace {

// outerH and outerV are the gap between the widget's edge and the painted field; innerH and innerV
// are the padding inside the field around its contents.
constexpr int outerH = 14;
constexpr int outerV = 8;
constexpr int innerH = 10;
constexpr int innerV = 8;

} // namespace

LibrarySearchRow::LibrarySearchRow(QWidget *parent)
    : QWidget(parent), m_field(new QLineEdit),
      m_clear(new GlyphButton(LibraryGlyph::clearMark, 12, Palette::inkMuted()))
{
    auto *layout = new QHBoxLayout(this);
    // Both gaps add up here: contents start 14 + 10 = 24 px in from the left and right and 8 + 8 =
    // 16 px from the top and bottom, while the field itself is drawn 14 and 8 in.
    layout->setContentsMargins(outerH + innerH, outerV + innerV, outerH + innerH, outerV + innerV);
    layout->setSpacing(6);
    layout->addWidget(new GlyphLabel(LibraryGlyph::magnifyingGlass, 11, Palette::inkMuted()), 0, Qt::AlignVCenter);

    m_field->setFrame(false);
    m_field->setPlaceholderText(u"Search posts"_s);
    m_field->setAccessibleName(u"Search posts"_s);
    m_field->setFont(Typeface::system(12));
    QPalette palette = m_field->palette();
    // A transparent base lets the painted field show through the frameless edit.
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, Palette::ink());
    palette.setColor(QPalette::PlaceholderText, Palette::inkMuted());
    palette.setColor(QPalette::Highlight, Palette::accent());
    palette.setColor(QPalette::HighlightedText, Palette::page());
    m_field->setPalette(palette);
    m_field->setTextMargins(0, 0, 0, 0);
    m_field->installEventFilter(this);
    layout->addWidget(m_field, 1, Qt::AlignVCenter);

    m_clear->setAccessibleName(u"Clear search"_s);
    m_clear->setToolTip(QString());
    m_clear->setVisible(false);
    layout->addWidget(m_clear, 0, Qt::AlignVCenter);
    // The focus stays where it is: the button takes none.
    connect(m_clear, &GlyphButton::clicked, m_field, &QLineEdit::clear);
    connect(m_field, &QLineEdit::textChanged, this, [this](const QString &text) {
        // Text of only spaces keeps the button hidden, yet queryChanged still carries the raw
        // text.
        m_clear->setVisible(!panes::LibrarySearch::trimmedQuery(text).isEmpty());
        emit queryChanged(text);
    });
}

bool LibrarySearchRow::eventFilter(QObject *watched, QEvent *event)
{
    // Only the field's own focus changes are tracked; every event still goes on to the base
    // filter, so none is swallowed here.
    if (watched == m_field && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        m_focused = event->type() == QEvent::FocusIn;
        update();
    }
    return QWidget::eventFilter(watched, event);
}

QRect LibrarySearchRow::fieldShape() const
{
    return rect().adjusted(outerH, outerV, -outerH, -outerV);
}

void LibrarySearchRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF shape(fieldShape());
    QPainterPath outer;
    outer.addRoundedRect(shape, 8, 8);
    QPainterPath inner;
    // The inner path is inset by 1 with a radius one smaller, so subtracting it from the outer
    // path leaves a 1 px ring for the edge.
    inner.addRoundedRect(shape.adjusted(1, 1, -1, -1), 7, 7);
    QColor edge = m_focused ? Palette::accent() : Palette::rule();
    if (m_focused)
        edge.setAlphaF(0.6);
    painter.fillPath(inner, Palette::page());
    painter.fillPath(outer.subtracted(inner), edge);
}

} // namespace ui::library
