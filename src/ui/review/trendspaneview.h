#pragma once
// The Trends pane: the first-draft statistics of the library's pieces over
// time, one card per metric in a two-column grid under "N captures", or the
// empty state. Everything is worked out again from the library model's
// pieces whenever they change; the pane keeps nothing of its own.
//
// The charts are painted here rather than with Qt Charts: its axes cut and
// hide date labels that would overlap, and every capture's date is labelled.

#include "model/postslibrary.h"
#include "review/trends.h"

#include <QWidget>

class QLabel;
class QScrollArea;
class QStackedLayout;

namespace ui::chrome {
class ElidedLabel;
class PaneEmptyState;
} // namespace ui::chrome

namespace ui::review {

// A card's line-and-point chart: the points in accent, the y marks with
// grid lines on the trailing side, a date label under each distinct date.
class TrendChart : public QWidget {
    Q_OBJECT
public:
    static constexpr int yLabelWidth = 36;
    static constexpr int trailingRoom = 30;
    static constexpr int leadingRoom = 4;

    explicit TrendChart(QWidget *parent = nullptr);

    void setData(::review::TrendMetric metric, const QList<::review::Trends::MetricPoint> &points);
    const QList<::review::Trends::MetricPoint> &points() const { return m_points; }
    const ::review::Trends::Range &yDomain() const { return m_yDomain; }
    QStringList yLabels() const;
    const QStringList &dateLabels() const { return m_dateLabels; }
    // Where a point is drawn, in widget coordinates.
    QPointF pointPosition(qsizetype index) const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QRectF plotRect() const;
    qreal xFor(const QDateTime &date, const QRectF &plot) const;
    qreal yFor(double value, const QRectF &plot) const;

    QList<::review::Trends::MetricPoint> m_points;
    ::review::Trends::Range m_yDomain;
    std::optional<::review::Trends::Range> m_xDomain;
    QList<QDateTime> m_dates;
    QStringList m_dateLabels;
    QList<qreal> m_dateLabelWidths;
};

class MetricCard : public QWidget {
    Q_OBJECT
public:
    MetricCard(::review::TrendMetric metric, QWidget *parent = nullptr);

    ::review::TrendMetric metric() const { return m_metric; }
    void setSeries(const QList<::library::Post> &series);
    void setChartHeight(int height);

    QLabel *titleLabel() const { return m_title; }
    QLabel *hintLabel() const { return m_hint; }
    TrendChart *chart() const { return m_chart; }
    // Hidden without points.
    QLabel *verdictLabel() const { return m_verdict; }
    const std::optional<::review::Trends::VerdictLine> &verdictLine() const { return m_verdictLine; }
    // At most two lines, cut at the end.
    chrome::ElidedLabel *helpLabel() const { return m_help; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ::review::TrendMetric m_metric;
    QLabel *m_title;
    QLabel *m_hint;
    TrendChart *m_chart;
    QLabel *m_verdict;
    std::optional<::review::Trends::VerdictLine> m_verdictLine;
    chrome::ElidedLabel *m_help;
};

class TrendsPaneView : public QWidget {
    Q_OBJECT
public:
    explicit TrendsPaneView(model::PostsLibrary &library, QWidget *parent = nullptr);

    QLabel *countLabel() const { return m_count; }
    chrome::PaneEmptyState *emptyState() const { return m_empty; }
    bool showsCards() const;
    const QList<MetricCard *> &cards() const { return m_cards; }
    // The height the cards' charts share, from the area below the header.
    int chartHeight() const { return m_chartHeight; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();
    void updateChartHeight();

    model::PostsLibrary &m_library;
    QLabel *m_count;
    QWidget *m_area;
    QStackedLayout *m_body;
    chrome::PaneEmptyState *m_empty;
    QScrollArea *m_scroll;
    QList<MetricCard *> m_cards;
    int m_chartHeight = 130;
};

} // namespace ui::review
