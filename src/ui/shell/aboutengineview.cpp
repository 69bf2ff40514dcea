/*
 * The About view, with a drawn mark, the application's name and tagline, and either a grid of
 * engine-check values or a note that no check is recorded. The constructor builds both parts.
 * loadRecord reads the stored record, and showRecord then fills each row by matching its label and
 * shows exactly one of the two parts. rowValue and showsNoRecord read back what is on show.
 */
#include "ui/shell/aboutengineview.h"

#include "ui/chrome/elidedlabel.h"
#include "ui/chrome/palette.h"
#include "ui/chrome/workspacechrome.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace ui::shell {

namespace {

// A small row of books, in place of the platform's books symbol.
class BooksMark : public QWidget {
public:
    BooksMark() { setFixedSize(44, 40); }

protected:
    // The drawing shows two upright outlined spines, a third tilted 14 degrees about its top
    // corner, and a shelf line under all three.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(chrome::Palette::ink(), 1.6));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(6, 6, 8, 30), 1.5, 1.5);
        p.drawRoundedRect(QRectF(16, 10, 8, 26), 1.5, 1.5);
        p.save();
        p.translate(30, 8);
        p.rotate(14);
        p.drawRoundedRect(QRectF(0, 0, 8, 28), 1.5, 1.5);
        p.restore();
        p.drawLine(QPointF(3, 37), QPointF(41, 37));
    }
};

QLabel *secondary(const QString &text, int pixelSize)
{
    return chrome::plainLabel(text, chrome::Typeface::system(pixelSize), chrome::Palette::inkMuted());
}

// This order fixes the order of the rows, and showRecord compares labels against these entries to
// pick each value.
const QStringList kLabels{QStringLiteral("Engine"), QStringLiteral("Engine version"), QStringLiteral("Last checked"),
                          QStringLiteral("Binary path")};

} // namespace

AboutEngineView::AboutEngineView(QWidget *parent) : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    // The width is the class's constant, 380.
    setFixedWidth(width);

    column->addWidget(new BooksMark, 0, Qt::AlignHCenter);
    auto *name = new QLabel(QStringLiteral("Pennora"));
    name->setFont(chrome::Typeface::system(22, QFont::Bold));
    column->addWidget(name, 0, Qt::AlignHCenter);
    column->addWidget(secondary(QStringLiteral("A quiet desk for writing, with a mentor beside it."), 13), 0,
                      Qt::AlignHCenter);
    column->addWidget(chrome::hairline());

    m_rows = new QWidget;
    auto *grid = new QGridLayout(m_rows);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setVerticalSpacing(6);
    grid->setHorizontalSpacing(12);
    grid->setColumnStretch(1, 1);
    for (int i = 0; i < kLabels.size(); ++i) {
        grid->addWidget(secondary(kLabels[i], 12), i, 0, Qt::AlignLeft | Qt::AlignBaseline);
        // A value to select and copy, shortened in the middle when too long.
        auto *value = new chrome::ElidedLabel(Qt::ElideMiddle);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        value->setFont(chrome::Typeface::system(12));
        grid->addWidget(value, i, 1, Qt::AlignBaseline);
        // Each value is stored with its label, so it can be found again by label without keeping a
        // member per row.
        m_values.append({kLabels[i], value});
    }
    m_noRecord = secondary(QStringLiteral("No engine check recorded yet."), 13);
    m_noRecord->setAlignment(Qt::AlignHCenter);
    // One of the two at a time, and only the shown one takes room: the window
    // is exactly as tall as what it says.
    column->addWidget(m_rows);
    column->addWidget(m_noRecord);
    // No record is loaded yet, so this shows only the no-record note.
    showRecord();
}

void AboutEngineView::loadRecord()
{
    m_record = engine::EngineProbe::readStateRecord();
    showRecord();
}

void AboutEngineView::showRecord()
{
    const QString dash = QStringLiteral("—");
    for (auto &[label, value] : m_values) {
        QString text;
        if (m_record) {
            // Any status other than "pass" reads as Unavailable. A missing version or path shows a
            // dash, but a missing record leaves every value empty.
            if (label == kLabels[0])
                text = m_record->status == u"pass" ? QStringLiteral("Ready") : QStringLiteral("Unavailable");
            else if (label == kLabels[1])
                text = m_record->engineVersion.value_or(dash);
            else if (label == kLabels[2])
                text = m_record->checkedAt;
            else
                text = m_record->binaryPath.value_or(dash);
        }
        // Every value in m_values was made as an ElidedLabel in the constructor. setFullText keeps
        // the whole text for rowValue while the label draws it shortened.
        static_cast<chrome::ElidedLabel *>(value)->setFullText(text);
    }
    // A hidden widget takes no room in the column, which is what lets the fixed-size window fit
    // the shown part.
    m_rows->setVisible(m_record.has_value());
    m_noRecord->setVisible(!m_record);
}

QString AboutEngineView::rowValue(const QString &label) const
{
    // The lookup compares labels in order. An unknown label returns an empty string.
    for (const auto &[name, value] : m_values) {
        if (name == label)
            return static_cast<chrome::ElidedLabel *>(value)->fullText();
    }
    return {};
}

bool AboutEngineView::showsNoRecord() const
{
    // isHidden is used rather than isVisible, so the answer holds before the window is shown.
    return !m_noRecord->isHidden();
}

} // namespace ui::shell
