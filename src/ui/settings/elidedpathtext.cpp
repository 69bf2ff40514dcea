/*
 * Label that shows a path on one line at a fixed 16 px height. setPath stores the full path, uses
 * it as the tooltip and accessible name, and refits. Each resize refits too:
 * profiles::elidedpath::fit supplies a shortened form measured in the label's mono font, and
 * whatever still overflows is then elided in the middle.
 */
#include "ui/settings/elidedpathtext.h"

#include "ui/chrome/palette.h"
#include "ui/chrome/paneheader.h"
#include "ui/chrome/workspacechrome.h"
#include "ui/settings/settingswidgets.h"
#include "ui/settings/surfacesettingspage.h"

namespace ui::settings {

using chrome::Palette;
using chrome::Typeface;

// ElidedPathText

ElidedPathText::ElidedPathText(const QString &path, QWidget *parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setFont(Typeface::font(Typeface::mono(), 12));
    setTextColour(this, Palette::ink());
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setFixedHeight(16);
    // The ignored horizontal policy lets the layout give any width, and the text is refitted to
    // whatever width it gets.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setPath(path);
}

void ElidedPathText::setPath(const QString &path)
{
    m_path = path;
    setToolTip(path);
    setAccessibleName(path);
    refit();
}

QString ElidedPathText::fit(int width) const
{
    const QFontMetricsF metrics(font());
    return profiles::elidedpath::fit(m_path, width,
                                     [&metrics](const QString &form) { return metrics.horizontalAdvance(form); });
}

QSize ElidedPathText::sizeHint() const
{
    // The size hint asks for the full path's width so the layout prefers to show it whole, while
    // the minimum of 0 lets it shrink freely.
    return {QFontMetrics(font()).horizontalAdvance(m_path), 16};
}

QSize ElidedPathText::minimumSizeHint() const
{
    return {0, 16};
}

void ElidedPathText::resizeEvent(QResizeEvent *event)
{
    // The base handler runs first, then the text is refitted to the new width.
    QLabel::resizeEvent(event);
    refit();
}

void ElidedPathText::refit()
{
    // Still too wide, the chosen form is cut in the middle.
    const QString form = fit(width());
    // The elision width is clamped at zero before being passed to elidedText.
    setText(QFontMetrics(font()).elidedText(form, Qt::ElideMiddle, std::max(0, width())));
}

} // namespace ui::settings
