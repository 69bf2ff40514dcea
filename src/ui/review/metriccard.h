/*
 * Declares the Trends pane's per-metric card. Its accessors expose the title, hint, chart, verdict
 * and help widgets as built, and the verdict line last derived by setSeries.
 */
#pragma once

#include "review/trends.h"
#include "ui/review/trendchart.h"

#include <QWidget>

class QLabel;

namespace ui::chrome {

class ElidedLabel;

} // namespace ui::chrome

namespace ui::review {

class MetricCard : public QWidget {
    Q_OBJECT
public:
    MetricCard(::review::TrendMetric metric, QWidget *parent = nullptr);

    ::review::TrendMetric metric() const { return m_metric; }
    // Recomputes the chart points and the verdict from the given posts; call it again whenever the
    // posts change.
    void setSeries(const QList<::library::Post> &series);
    void setChartHeight(int height);

    QLabel *titleLabel() const { return m_title; }
    QLabel *hintLabel() const { return m_hint; }
    TrendChart *chart() const { return m_chart; }
    // Hidden without points.
    QLabel *verdictLabel() const { return m_verdict; }
    // Empty until setSeries finds a verdict line; it is kept alongside the label's rendered HTML
    // so the structured values stay reachable.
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

} // namespace ui::review
