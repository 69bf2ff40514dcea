#include "ui/review/trendspaneview.h"

#include "ui/chrome/elidedlabel.h"
#include "ui/chrome/palette.h"
#include "ui/chrome/paneemptystate.h"
#include "ui/chrome/workspacechrome.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace ui::review {

using namespace Qt::StringLiterals;
using chrome::Palette;
using chrome::Typeface;

namespace {

constexpr int gridSpacing = 12;
constexpr int gridMargin = 14;
constexpr int cardPadding = 14;
constexpr qreal pointRadius = 3.5;
constexpr int dateLabelGap = 6;

QFont axisFont()
{
    return Typeface::font(Typeface::mono(), 12);
}

// "0.500 → 0.510" in ink, " · " in muted and the word in medium ink; the
// single-point line all muted.
QString verdictHtml(const ::review::Trends::VerdictLine &line)
{
    const QString ink = Palette::ink().name();
    const QString muted = Palette::inkMuted().name();
    if (!line.verdict)
        return u"<span style=\"color:%1\">%2</span>"_s.arg(muted, line.text().toHtmlEscaped());
    return u"<span style=\"color:%1\">%2</span><span style=\"color:%3\"> · </span>"
           u"<span style=\"color:%1; font-weight:500\">%4</span>"_s.arg(ink, line.values.toHtmlEscaped(), muted,
                                                                        ::review::Trends::verdictWord(*line.verdict));
}

} // namespace

TrendChart::TrendChart(QWidget *parent) : QWidget(parent)
{
    setFont(axisFont());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMinimumWidth(10);
}

void TrendChart::setData(::review::TrendMetric metric, const QList<::review::Trends::MetricPoint> &points)
{
    m_points = points;
    m_yDomain = ::review::Trends::yDomain(metric, ::review::Trends::maxValue(points));
    m_xDomain = ::review::Trends::xDomain(points);
    m_dates = ::review::Trends::axisDates(points);
    m_dateLabels.clear();
    m_dateLabelWidths.clear();
    const QFontMetricsF metrics(font());
    for (const QDateTime &date : m_dates) {
        m_dateLabels.append(::review::Trends::axisDateLabel(date));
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
    const qreal span = m_xDomain->upper - m_xDomain->lower;
    const qreal fraction = (double(date.toMSecsSinceEpoch()) - m_xDomain->lower) / span;
    // The data keeps clear of the trailing marks, and the first point of
    // the leading edge.
    return plot.left() + leadingRoom + fraction * std::max<qreal>(plot.width() - leadingRoom - trailingRoom, 1);
}

qreal TrendChart::yFor(double value, const QRectF &plot) const
{
    const qreal fraction = (value - m_yDomain.lower) / (m_yDomain.upper - m_yDomain.lower);
    return plot.bottom() - fraction * plot.height();
}

QPointF TrendChart::pointPosition(qsizetype index) const
{
    const QRectF plot = plotRect();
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
    for (double value : ::review::Trends::yAxisValues(m_yDomain)) {
        const qreal y = yFor(value, plot);
        painter.setPen(QPen(Palette::faded(muted, 0.35), 1));
        painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        painter.setPen(muted);
        const QRectF box(width() - yLabelWidth, y - metrics.height() / 2, yLabelWidth, metrics.height());
        painter.drawText(box, Qt::AlignRight | Qt::AlignVCenter, ::review::Trends::yAxisLabel(value));
    }
    if (m_points.isEmpty() || !m_xDomain)
        return;

    // A label under every distinct date, centred on it and kept inside.
    painter.setPen(muted);
    const qreal baseline = plot.bottom() + dateLabelGap + metrics.ascent();
    for (qsizetype i = 0; i < m_dates.size(); ++i) {
        const qreal labelWidth = m_dateLabelWidths[i];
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
    const int side = int(std::ceil(2 * pointRadius + 2));
    QPixmap dot(QSize(side, side) * ratio);
    dot.setDevicePixelRatio(ratio);
    dot.fill(Qt::transparent);
    {
        QPainter stamp(&dot);
        stamp.setRenderHint(QPainter::Antialiasing);
        stamp.setPen(Qt::NoPen);
        stamp.setBrush(accent);
        stamp.drawEllipse(QPointF(side / 2.0, side / 2.0), pointRadius, pointRadius);
    }
    for (const QPointF &at : marks)
        painter.drawPixmap(at - QPointF(side / 2.0, side / 2.0), dot);
}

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
    titleRow->addWidget(m_title, 0, Qt::AlignBaseline);
    titleRow->addStretch(1);
    titleRow->addWidget(m_hint, 0, Qt::AlignBaseline);
    column->addLayout(titleRow);

    column->addWidget(m_chart);

    m_verdict->setTextFormat(Qt::RichText);
    m_verdict->setFont(Typeface::font(Typeface::mono(), 12));
    column->addWidget(m_verdict);

    m_help->setTextFormat(Qt::PlainText);
    m_help->setFont(Typeface::font(QFont().family(), 11));
    QPalette helpPalette = m_help->palette();
    helpPalette.setColor(QPalette::WindowText, Palette::inkMuted());
    m_help->setPalette(helpPalette);
    m_help->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    m_help->setMaxLines(2);
    m_help->setFullText(::review::Trends::help(metric));
    const QFontMetrics helpMetrics(m_help->font());
    m_help->setMinimumHeight(std::max(28, helpMetrics.lineSpacing()));
    m_help->setMaximumHeight(std::max(28, 2 * helpMetrics.lineSpacing()));
    m_help->setMinimumWidth(10);
    column->addWidget(m_help);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void MetricCard::setSeries(const QList<::library::Post> &series)
{
    const QList<::review::Trends::MetricPoint> points = ::review::Trends::points(m_metric, series);
    m_chart->setData(m_metric, points);
    m_verdictLine = ::review::Trends::verdictLine(m_metric, points);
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
    painter.fillRect(rect(), Palette::page());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Palette::faded(Palette::inkMuted(), 0.35), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}

TrendsPaneView::TrendsPaneView(model::PostsLibrary &library, QWidget *parent)
    : QWidget(parent), m_library(library),
      m_count(chrome::plainLabel(QString(), Typeface::font(Typeface::mono(), 11), Palette::inkMuted())),
      m_area(new QWidget), m_body(new QStackedLayout),
      m_empty(new chrome::PaneEmptyState(
          u"No measurements yet"_s, u"Stats capture the moment a Pass first meets an unaided draft — run Pass 1 or "
                                    u"Pass 2 on a writer piece still in First Draft, and the arc starts here."_s)),
      m_scroll(new QScrollArea)
{
    chrome::fillBackground(this, Palette::canvas());
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new chrome::PaneHeader(u"Trends"_s, 14, std::nullopt, m_count));

    auto *grid = new QWidget;
    chrome::fillBackground(grid, Palette::canvas());
    auto *cells = new QGridLayout(grid);
    cells->setContentsMargins(gridMargin, gridMargin, gridMargin, gridMargin);
    cells->setSpacing(gridSpacing);
    for (::review::TrendMetric metric : ::review::Trends::metrics()) {
        auto *card = new MetricCard(metric);
        const int index = int(m_cards.size());
        cells->addWidget(card, index / 2, index % 2, Qt::AlignTop);
        m_cards.append(card);
    }
    cells->setColumnStretch(0, 1);
    cells->setColumnStretch(1, 1);
    cells->setRowStretch(2, 1);
    m_scroll->setWidget(grid);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    m_area->setLayout(m_body);
    m_area->installEventFilter(this);
    m_body->addWidget(m_empty);
    m_body->addWidget(m_scroll);
    column->addWidget(m_area, 1);

    connect(&m_library, &model::PostsLibrary::postsChanged, this, &TrendsPaneView::refresh);
    refresh();
    updateChartHeight();
}

bool TrendsPaneView::showsCards() const
{
    return m_body->currentWidget() == m_scroll;
}

bool TrendsPaneView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_area && event->type() == QEvent::Resize)
        updateChartHeight();
    return QWidget::eventFilter(watched, event);
}

void TrendsPaneView::refresh()
{
    const QList<::library::Post> series = ::review::Trends::series(m_library.posts());
    m_count->setText(::review::Trends::capturesText(series.size()));
    for (MetricCard *card : m_cards)
        card->setSeries(series);
    m_body->setCurrentWidget(series.isEmpty() ? static_cast<QWidget *>(m_empty) : m_scroll);
}

void TrendsPaneView::updateChartHeight()
{
    m_chartHeight = int(std::lround(::review::Trends::chartHeight(m_area->height())));
    for (MetricCard *card : m_cards)
        card->setChartHeight(m_chartHeight);
}

} // namespace ui::review
