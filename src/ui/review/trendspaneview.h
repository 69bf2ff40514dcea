#pragma once
// The Trends pane: the first-draft statistics of the library's pieces over
// time, one card per metric in a two-column grid under "N captures", or the
// empty state. Everything is worked out again from the library model's
// pieces whenever they change; the pane keeps nothing of its own.

#include "model/postslibrary.h"
#include "review/trends.h"
#include "ui/review/metriccard.h"

#include <QWidget>

class QLabel;
class QScrollArea;
class QStackedLayout;

namespace ui::chrome {

class PaneEmptyState;

} // namespace ui::chrome

namespace ui::review {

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
