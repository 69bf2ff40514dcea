/*
 * Builds one metric's card for the Trends grid. The card holds a title row with the metric's name
 * and its better-direction hint, a TrendChart, a rich-text verdict line and a muted help text.
 * setSeries is the data path: it turns the library's posts into points through review::Trends,
 * hands them to the chart and derives the verdict from those same points. setChartHeight only
 * resizes the chart. The card paints its own page fill and rounded outline.
 */
#include "ui/review/metriccard.h"

#include "ui/chrome/elidedlabel.h"
#include "ui/chrome/palette.h"
#include "ui/chrome/paneemptystate.h"
#include "ui/chrome/paneheader.h"
#include "ui/chrome/workspacechrome.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace ui::review {

using namespace Qt::StringLiterals;
using chrome::Palette;
using chrome::Typeface;

namespace {

// Inner margin on all four sides, between the rounded outline and the card's contents.
constexpr int cardPadding = 14;

// "0.500 → 0.510" in ink, " · " in muted and the word in medium ink; the
// single-point line all muted.
QString verdictHtml(const ::review::Trends::VerdictLine &line)
{
    const QString ink = Palette::ink().name();
    const QString muted = Palette::inkMuted().name();
    // With no verdict this is the single-point form: line.text() is escaped and shown whole in
    // muted ink.
    if (!line.verdict)
        return u"<span style=\"color:%1\">%2</span>"_s.arg(muted, line.text().toHtmlEscaped());
    // %1 appears twice, so the values and the verdict word share the ink colour, while only the "
    // · " separator takes %3, the muted colour.
    return u"<span style=\"color:%1\">%2</span><span style=\"color:%3\"> · </span>"
           u"<span style=\"color:%1; font-weight:500\">%4</span>"_s.arg(ink, line.values.toHtmlEscaped(), muted,
                                                                        ::review::Trends::verdictWord(*line.verdict));
}

} // namespace

MetricCard::MetricCard(::review::TrendMetric metric, QWidget *parent)
    : QWidget(parent), m_metric(metric),
      m_title(chrome::plainLabel(::review::Trends::title(metric),
                                 Typeface::font(Typeface::serif(), 13, QFont::DemiBold), Palette::ink())),
      m_hint(chrome::plainLabel(::review::Trends::betterHint(metric), Typeface::font(Typeface::mono(), 11),
                                Palette::inkMuted())),
      m_chart(new TrendChart), m_verdict(new QLabel), m_help(new chrome::ElidedLabel(Qt::ElideRight))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(cardPadding, cardPadding, cardPadding, cardPadding);
    column->setSpacing(10);

    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    // Baseline alignment keeps the 13 pt serif title and the 11 pt mono hint on one baseline. The
    // stretch between them pushes the hint to the trailing edge.
    titleRow->addWidget(m_title, 0, Qt::AlignBaseline);
    titleRow->addStretch(1);
    titleRow->addWidget(m_hint, 0, Qt::AlignBaseline);
    column->addLayout(titleRow);

    column->addWidget(m_chart);

    // Rich text is needed for verdictHtml's coloured spans to render.
    m_verdict->setTextFormat(Qt::RichText);
    m_verdict->setFont(Typeface::font(Typeface::mono(), 12));
    column->addWidget(m_verdict);

    m_help->setTextFormat(Qt::PlainText);
    m_help->setFont(Typeface::system(11));
    QPalette helpPalette = m_help->palette();
    helpPalette.setColor(QPalette::WindowText, Palette::inkMuted());
    m_help->setPalette(helpPalette);
    m_help->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    m_help->setMaxLines(2);
    m_help->setFullText(::review::Trends::help(metric));
    const QFontMetrics helpMetrics(m_help->font());
    // Both bounds are at least 28 px: the minimum fits one line and the maximum two, matching
    // setMaxLines(2). With a line spacing of 14 both are 28; with 16 they are 28 and 32.
    m_help->setMinimumHeight(std::max(28, helpMetrics.lineSpacing()));
    m_help->setMaximumHeight(std::max(28, 2 * helpMetrics.lineSpacing()));
    // A tiny minimum width lets the card shrink; the right-elided label cuts its text instead of
    // widening the grid column.
    m_help->setMinimumWidth(10);
    column->addWidget(m_help);
    // A fixed vertical policy makes the card exactly as tall as its contents, so its height
    // changes only through setChartHeight.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void MetricCard::setSeries(const QList<::library::Post> &series)
{
    // The points are computed once and shared by the chart and the verdict, so both describe the
    // same data.
    const QList<::review::Trends::MetricPoint> points = ::review::Trends::points(m_metric, series);
    m_chart->setData(m_metric, points);
    m_verdictLine = ::review::Trends::verdictLine(m_metric, points);
    // The label is hidden when no verdict line comes back, and its text is cleared so an earlier
    // series' verdict does not linger.
    m_verdict->setVisible(m_verdictLine.has_value());
    m_verdict->setText(m_verdictLine ? verdictHtml(*m_verdictLine) : QString());
}

void MetricCard::setChartHeight(int height)
{
    m_chart->setFixedHeight(height);
}

void MetricCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The whole rect is filled with the page colour first, then the outline is drawn over it.
    painter.fillRect(rect(), Palette::page());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Palette::faded(Palette::inkMuted(), 0.35), 1));
    painter.setBrush(Qt::NoBrush);
    // The half-pixel inset centres the 1 px pen on whole pixels, so the 10 px rounded outline is
    // crisp and is not clipped at the widget's edges.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}

} // namespace ui::review
