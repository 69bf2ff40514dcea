/*
 * Shows a running goal as a centred value and unit above a thin progress bar. showRun asks the run
 * for its label and progress at a given time. It colours the value with a faded accent once
 * readoutAccented allows it, and hands the progress to the private Bar, which fills a 148 by 2
 * capsule from left to right.
 */
#include "ui/focus/writinglockreadout.h"

#include "focus/writinglock.h"
#include "ui/chrome/motion.h"
#include "ui/chrome/palette.h"
#include "ui/chrome/workspacechrome.h"
#include "ui/focus/writinglockviews_p.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace ui::focus {

using chrome::Palette;

namespace {

constexpr int barWidth = 148;

// Sets both the WindowText and Text roles, so the colour holds whichever role the label paints
// with.
void setTextColour(QWidget *widget, const QColor &colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    widget->setPalette(palette);
}

} // namespace

class WritingLockReadout::Bar : public QWidget {
public:
    Bar() { setFixedSize(barWidth, 2); }
    void setProgress(double progress)
    {
        // Negative progress is clamped to zero; values above one are kept and cut off by the
        // capsule clip when painted.
        m_progress = std::max(progress, 0.0);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath capsule;
        capsule.addRoundedRect(QRectF(rect()), 1, 1);
        // The clip rounds the ends of both the track and the fill.
        painter.setClipPath(capsule);
        painter.fillRect(rect(), Palette::faded(Palette::ink(), 0.06));
        // Progress 0.5 fills 74 of the 148 pixels.
        painter.fillRect(QRectF(0, 0, m_progress * barWidth, height()), Palette::accent());
    }

private:
    double m_progress = 0;
};

WritingLockReadout::WritingLockReadout(QWidget *parent)
    : WritingLockCapsule(parent), m_value(chrome::plainLabel(QString(), monoFont(13, 0.65), Palette::ink())),
      m_unit(chrome::plainLabel(QString(), monoFont(10, 0.8, true), Palette::inkMuted())), m_bar(new Bar)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 8, 16, 8);
    column->setSpacing(3);
    auto *line = new QGridLayout;
    line->setHorizontalSpacing(7);
    // The stretching columns 0 and 3 centre the value and unit between them.
    line->setColumnStretch(0, 1);
    line->setColumnStretch(3, 1);
    line->addWidget(m_value, 0, 1, Qt::AlignBaseline);
    line->addWidget(m_unit, 0, 2, Qt::AlignBaseline);
    column->addLayout(line);
    column->addWidget(m_bar, 0, Qt::AlignHCenter);
}

void WritingLockReadout::showRun(const ::focus::WritingGoalRun &run, qint64 nowMs)
{
    const auto [value, unit] = run.progressLabel(nowMs);
    m_progress = readoutProgress(run, nowMs);
    m_value->setText(value);
    m_unit->setText(unit);
    setTextColour(m_value,
                  ::focus::readoutAccented(m_progress) ? Palette::faded(Palette::accent(), 0.8) : Palette::ink());
    m_bar->setProgress(m_progress);
}

} // namespace ui::focus
