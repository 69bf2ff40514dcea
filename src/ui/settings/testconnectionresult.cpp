/*
 * A custom-painted line that shows a connection test's outcome. The constructor fixes the text,
 * the colour and whether the test worked. lines is the one place that decides what is drawn at a
 * width, and painting, height-for-width and shownText all go through it. A failure is cut in the
 * middle, then wrapped into at most maxLines rows. A success is always a single line.
 */
#include "ui/settings/testconnectionresult.h"

#include "profiles/settingspages.h"
#include "ui/chrome/palette.h"
#include "ui/chrome/textlines.h"
#include "ui/settings/settingswidgets.h"

#include <QPainter>

namespace ui::settings {

using chrome::Palette;
using chrome::Typeface;

TestConnectionResult::TestConnectionResult(const profiles::ProviderProbe::Outcome &outcome, QWidget *parent)
    : QWidget(parent), m_text(profiles::testResultText(outcome)),
      m_works(outcome.which == profiles::ProviderProbe::Outcome::Case::works)
{
    m_colour = m_works ? Palette::accent() : Palette::systemOrange();
    setFont(Typeface::font(Typeface::mono(), 11));
    if (!m_works)
        setToolTip(m_text);
    setAccessibleName(m_text);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QStringList TestConnectionResult::lines(int width) const
{
    if (m_works)
        return {m_text};
    // The text is elided first, so wrapping the result yields no more than maxLines rows.
    return chrome::wrappedLines(middleElidedLines(m_text, font(), width, maxLines), font(), width);
}

QString TestConnectionResult::shownText() const
{
    // The wrapped rows are pieces of the same text, so they are joined with nothing between them.
    return lines(width()).join(QString());
}

int TestConnectionResult::heightForWidth(int width) const
{
    // For example, a failure that wraps into two rows is twice the line spacing tall. A works
    // outcome is always one line.
    return int(lines(width).size()) * QFontMetrics(font()).lineSpacing();
}

QSize TestConnectionResult::sizeHint() const
{
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(m_text), metrics.lineSpacing()};
}

QSize TestConnectionResult::minimumSizeHint() const
{
    // A minimum width of 0 lets the layout narrow the widget, and heightForWidth then adds rows.
    return {0, QFontMetrics(font()).lineSpacing()};
}

void TestConnectionResult::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(m_colour);
    const QFontMetrics metrics(font());
    int y = 0;
    for (const QString &line : lines(width())) {
        painter.drawText(QRect(0, y, width(), metrics.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += metrics.lineSpacing();
    }
}

} // namespace ui::settings
