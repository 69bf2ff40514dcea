#pragma once
// The charts are painted here rather than with Qt Charts: its axes cut and
// hide date labels that would overlap, and every capture's date is labelled.

#include "review/trends.h"

#include <QWidget>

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

} // namespace ui::review
