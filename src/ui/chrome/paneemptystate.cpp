/*
 * Builds the empty state as one column: a serif title over a muted explanation, both centred
 * across, with equal stretches above and below so the pair sits in the middle of whatever height
 * the pane gives. Only the explanation wraps, so a long title stays on one line.
 */
#include "ui/chrome/paneemptystate.h"

#include "ui/chrome/palette.h"
#include "ui/chrome/workspacechrome.h"

#include <QLabel>
#include <QVBoxLayout>

namespace ui::chrome {

PaneEmptyState::PaneEmptyState(const QString &title, const QString &explanation, QWidget *parent)
    : QWidget(parent),
      m_title(plainLabel(title, Typeface::font(Typeface::serif(), 16, QFont::DemiBold), Palette::ink())),
      m_explanation(plainLabel(explanation, Typeface::system(13), Palette::inkMuted()))
{
    m_title->setAlignment(Qt::AlignHCenter);
    m_explanation->setAlignment(Qt::AlignHCenter);
    m_explanation->setWordWrap(true);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(38, 38, 38, 38);
    column->setSpacing(8);
    column->addStretch(1);
    column->addWidget(m_title);
    column->addWidget(m_explanation);
    column->addStretch(1);
}

} // namespace ui::chrome
