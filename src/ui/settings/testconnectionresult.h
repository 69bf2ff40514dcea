#pragma once

#include "profiles/providerprobe.h"
#include "ui/chrome/workspacechrome.h"

#include <QColor>
#include <QWidget>

namespace ui::settings {

// One finished connection test: the works line in the accent colour, any
// other outcome in orange, at most two lines cut in the middle, with the
// whole text as tooltip.
class TestConnectionResult : public QWidget {
    Q_OBJECT
public:
    explicit TestConnectionResult(const profiles::ProviderProbe::Outcome &outcome, QWidget *parent = nullptr);

    static constexpr int maxLines = 2;
    const QString &text() const { return m_text; }
    // What is drawn at the current width.
    QString shownText() const;
    QColor colour() const { return m_colour; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QStringList lines(int width) const;

    QString m_text;
    QColor m_colour;
    bool m_works;
};

} // namespace ui::settings
