/*
 * Lays out the Trends pane: a header with the capture count, then a stacked area. The stack
 * switches between the empty state and a scroll area holding a two-column grid of MetricCards, one
 * per metric from review::Trends::metrics(). refresh rebuilds the series from the library's posts
 * on every postsChanged and feeds it to each card. An event filter on the area recomputes a shared
 * chart height whenever the area resizes.
 */
#include "ui/review/trendspaneview.h"

#include "ui/chrome/palette.h"
#include "ui/chrome/paneemptystate.h"
#include "ui/chrome/paneheader.h"
#include "ui/chrome/workspacechrome.h"

#include <QEvent>
#include <QGridLayout>
#include <QLabel>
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

} // namespace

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
        // Row is index/2 and column is index%2, so cards 0 and 1 fill row 0 and cards 2 and 3 fill
        // row 1. Top alignment keeps each card at its fixed height.
        cells->addWidget(card, index / 2, index % 2, Qt::AlignTop);
        m_cards.append(card);
    }
    cells->setColumnStretch(0, 1);
    cells->setColumnStretch(1, 1);
    // Spare height goes to row 2, so the rows above it do not stretch.
    cells->setRowStretch(2, 1);
    m_scroll->setWidget(grid);
    // A resizable widget makes the grid follow the viewport's width. With the horizontal bar off,
    // the cards shrink instead of scrolling sideways.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    m_area->setLayout(m_body);
    // The filter watches the area below the header, because the chart height is derived from that
    // area's height.
    m_area->installEventFilter(this);
    m_body->addWidget(m_empty);
    m_body->addWidget(m_scroll);
    column->addWidget(m_area, 1);

    connect(&m_library, &model::PostsLibrary::postsChanged, this, &TrendsPaneView::refresh);
    // Running refresh now fills the cards and picks the page before first show. Later resizes
    // reach updateChartHeight through the filter.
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
    // The event is always passed on to the base filter, never consumed here.
    return QWidget::eventFilter(watched, event);
}

void TrendsPaneView::refresh()
{
    const QList<::library::Post> series = ::review::Trends::series(m_library.posts());
    m_count->setText(::review::Trends::capturesText(series.size()));
    for (MetricCard *card : m_cards)
        card->setSeries(series);
    // The cast gives the conditional expression a common pointer type.
    m_body->setCurrentWidget(series.isEmpty() ? static_cast<QWidget *>(m_empty) : m_scroll);
}

void TrendsPaneView::updateChartHeight()
{
    // review::Trends::chartHeight maps the area's height to a chart height, which is rounded to
    // the nearest int and applied to every card.
    m_chartHeight = int(std::lround(::review::Trends::chartHeight(m_area->height())));
    for (MetricCard *card : m_cards)
        card->setChartHeight(m_chartHeight);
}

} // namespace ui::review
