/*
 * Paints one metric's trend: horizontal grid lines with value labels in a column on the trailing
 * side, a date label under each distinct capture date, an accent polyline through the points and a
 * dot on each. setData copies the points and derives the y and x domains, axis dates and label
 * widths once through review::Trends. paintEvent then only maps values through plotRect, xFor and
 * yFor. When the x domain is absent, only the y marks are drawn.
 */
#include "ui/review/trendchart.h"

#include "ui/chrome/palette.h"
#include "ui/chrome/workspacechrome.h"

#include <QPainter>
#include <QPixmap>

namespace ui::review {

using namespace Qt::StringLiterals;
using chrome::Palette;
using chrome::Typeface;

namespace {

// Dot radius in pixels; the stamped pixmap is ceil(2·3.5+2) = 9 px square.
constexpr qreal pointRadius = 3.5;
// Gap between the plot's bottom edge and the top of the date labels.
constexpr int dateLabelGap = 6;

QFont axisFont()
{
    return Typeface::font(Typeface::mono(), 12);
}

} // namespace

TrendChart::TrendChart(QWidget *parent) : QWidget(parent)
{
    // The axis font is set on the widget, so setData and plotRect measure text with font().
    setFont(axisFont());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The small minimum width lets the chart shrink with its card; plotRect still keeps the plot
    // at least 1 px wide.
    setMinimumWidth(10);
}

void TrendChart::setData(::review::TrendMetric metric, const QList<::review::Trends::MetricPoint> &points)
{
    m_points = points;
    m_yDomain = ::review::Trends::yDomain(metric, ::review::Trends::maxValue(points));
    m_xDomain = ::review::Trends::xDomain(points);
    m_dates = ::review::Trends::axisDates(points);
    // Labels and widths are rebuilt in step with m_dates, so index i names the same date in all
    // three lists.
    m_dateLabels.clear();
    m_dateLabelWidths.clear();
    const QFontMetricsF metrics(font());
    for (const QDateTime &date : m_dates) {
        m_dateLabels.append(::review::Trends::axisDateLabel(date));
        // Widths are measured once here instead of on every paint.
        m_dateLabelWidths.append(metrics.horizontalAdvance(m_dateLabels.back()));
    }
    setAccessibleName(::review::Trends::chartAccessibleName(metric, points.size()));
    update();
}

QStringList TrendChart::yLabels() const
{
    QStringList labels;
    for (double value : ::review::Trends::yAxisValues(m_yDomain))
        labels.append(::review::Trends::yAxisLabel(value));
    return labels;
}

QRectF TrendChart::plotRect() const
{
    const QFontMetricsF metrics(font());
    // Half a label above, for the top mark's text; the date labels below.
    const qreal top = metrics.height() / 2;
    const qreal bottom = height() - metrics.height() - dateLabelGap;
    return QRectF(0, top, std::max<qreal>(width() - yLabelWidth - 4, 1), std::max<qreal>(bottom - top, 1));
}

qreal TrendChart::xFor(const QDateTime &date, const QRectF &plot) const
{
    // This dereferences m_xDomain; paintEvent calls it only after checking that the domain exists.
    const qreal span = m_xDomain->upper - m_xDomain->lower;
    const qreal fraction = (double(date.toMSecsSinceEpoch()) - m_xDomain->lower) / span;
    // The data keeps clear of the trailing marks, and the first point of
    // the leading edge.
    return plot.left() + leadingRoom + fraction * std::max<qreal>(plot.width() - leadingRoom - trailingRoom, 1);
}

qreal TrendChart::yFor(double value, const QRectF &plot) const
{
    // The mapping is linear, with lower at the plot's bottom and upper at its top. The subtraction
    // is needed because y grows downward. For a domain of 0–1, the value 0.25 on a plot with
    // bottom 108 and height 100 gives 83.
    const qreal fraction = (value - m_yDomain.lower) / (m_yDomain.upper - m_yDomain.lower);
    return plot.bottom() - fraction * plot.height();
}

QPointF TrendChart::pointPosition(qsizetype index) const
{
    const QRectF plot = plotRect();
    // The position uses the current widget size, so it changes after a resize.
    return {xFor(m_points[index].captured, plot), yFor(m_points[index].value, plot)};
}

void TrendChart::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF plot = plotRect();
    const QFontMetricsF metrics(font());

    // The y marks: a grid line across the plot and the value on the trailing side.
    const QColor muted = Palette::inkMuted();
    // The grid is drawn before the empty check, so the axis appears even with no points.
    for (double value : ::review::Trends::yAxisValues(m_yDomain)) {
        const qreal y = yFor(value, plot);
        painter.setPen(QPen(Palette::faded(muted, 0.35), 1));
        painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        painter.setPen(muted);
        // Each label sits in the trailing 36 px column, vertically centred on its grid line.
        const QRectF box(width() - yLabelWidth, y - metrics.height() / 2, yLabelWidth, metrics.height());
        painter.drawText(box, Qt::AlignRight | Qt::AlignVCenter, ::review::Trends::yAxisLabel(value));
    }
    if (m_points.isEmpty() || !m_xDomain)
        return;

    // A label under every distinct date, centred on it and kept inside.
    painter.setPen(muted);
    // Adding the ascent turns the label's top, placed one gap below the plot, into the baseline
    // drawText needs.
    const qreal baseline = plot.bottom() + dateLabelGap + metrics.ascent();
    for (qsizetype i = 0; i < m_dates.size(); ++i) {
        const qreal labelWidth = m_dateLabelWidths[i];
        // The clamp keeps each label inside the widget. A 40 px label centred at x = 10 would
        // start at −10 and is moved to 0; near the trailing edge it stops at width − 40.
        const qreal left =
            std::clamp(xFor(m_dates[i], plot) - labelWidth / 2, 0.0, std::max(width() - labelWidth, 0.0));
        painter.drawText(QPointF(left, baseline), m_dateLabels[i]);
    }

    QList<QPointF> marks;
    marks.reserve(m_points.size());
    for (const ::review::Trends::MetricPoint &point : m_points)
        marks.append(QPointF(xFor(point.captured, plot), yFor(point.value, plot)));
    const QColor accent = Palette::accent();
    painter.setPen(QPen(accent, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPolyline(marks.constData(), int(marks.size()));
    // One dot drawn once and stamped on every point.
    const qreal ratio = devicePixelRatioF();
    // The pixmap is sized in device pixels and tagged with the ratio, so the dot stays sharp on
    // high-DPI screens while being drawn at logical size.
    const int side = int(std::ceil(2 * pointRadius + 2));
    QPixmap dot(QSize(side, side) * ratio);
    dot.setDevicePixelRatio(ratio);
    dot.fill(Qt::transparent);
    {
        QPainter stamp(&dot);
        stamp.setRenderHint(QPainter::Antialiasing);
        stamp.setPen(Qt::NoPen);
        stamp.setBrush(accent);
        // The circle is centred in the pixmap, with 1 px spare on each side for its antialiased
        // edge.
        stamp.drawEllipse(QPointF(side / 2.0, side / 2.0), pointRadius, pointRadius);
    }
    for (const QPointF &at : marks)
        painter.drawPixmap(at - QPointF(side / 2.0, side / 2.0), dot);
}

} // namespace ui::review
