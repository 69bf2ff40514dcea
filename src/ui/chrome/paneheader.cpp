/*
 * Lays out a header row: a serif title at the leading inset and an optional trailing widget pushed
 * to the other end by a stretch. A one-pixel rule is painted along the bottom edge, centred and
 * capped at an optional maximum width.
 */
#include "ui/chrome/paneheader.h"

#include "ui/chrome/palette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace ui::chrome {

PaneHeader::PaneHeader(const QString &title, int titleInset, std::optional<int> hairlineMaxWidth, QWidget *trailing,
                       QWidget *parent)
    : QWidget(parent), m_title(new QLabel(title)), m_hairlineMaxWidth(hairlineMaxWidth)
{
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(Typeface::font(Typeface::serif(), 15, QFont::DemiBold));
    auto *row = new QWidget;
    row->setMinimumHeight(minRowHeight);
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(titleInset, 0, titleInset, 0);
    rowLayout->addWidget(m_title, 0, Qt::AlignVCenter);
    rowLayout->addStretch(1);
    if (trailing)
        rowLayout->addWidget(trailing, 0, Qt::AlignVCenter);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 1); // the hairline's row, painted below
    column->setSpacing(0);
    column->addWidget(row);
}

QRect PaneHeader::hairlineRect() const
{
    // With a cap of 400 in a 600-wide header, the line is 400 wide and starts at x 100. With no
    // cap, or a header narrower than the cap, it spans the full width.
    const int width = m_hairlineMaxWidth ? std::min(*m_hairlineMaxWidth, this->width()) : this->width();
    return QRect((this->width() - width) / 2, height() - 1, width, 1);
}

void PaneHeader::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(hairlineRect(), Palette::rule());
}

} // namespace ui::chrome
