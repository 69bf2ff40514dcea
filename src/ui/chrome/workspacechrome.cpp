/*
 * Small factories and setters that give widgets the shared look: palette-coloured backgrounds and
 * labels, a style-sheet scroll bar, one-pixel rules, the layout and title font of a window-modal
 * sheet, and bordered or accent-filled buttons. Each function works only on the widget it is given
 * or creates. The labels, buttons and lines it creates come back without a parent, for the
 * caller's layout to take.
 */
#include "ui/chrome/workspacechrome.h"

#include "ui/chrome/borderedsecondarybuttonstyle.h"
#include "ui/chrome/palette.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

namespace ui::chrome {

void fillBackground(QWidget *widget, const QColor &colour)
{
    // Without auto-fill the Window colour set below is never painted behind the widget.
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
}

void makeSlim(QScrollBar *bar)
{
    const QColor ink = Palette::ink();
    // The handle is the palette's ink at alpha 46 of 255. %4 takes slimBarWidth, and zero-height
    // add and sub lines remove the arrow buttons.
    bar->setStyleSheet(
        QStringLiteral("QScrollBar:vertical { width: %4px; background: transparent; margin: 0; }"
                       "QScrollBar::handle:vertical { background: rgba(%1, %2, %3, 46); border-radius: 3px;"
                       " min-height: 28px; margin: 2px 2px 2px 0; }"
                       "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                       "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }")
            .arg(ink.red())
            .arg(ink.green())
            .arg(ink.blue())
            .arg(slimBarWidth));
}

QLabel *plainLabel(const QString &text, const QFont &font, const QColor &colour)
{
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

QLabel *wrappedLabel(const QString &text, const QFont &font, const QColor &colour, int width, Qt::Alignment alignment)
{
    QLabel *label = plainLabel(text, font, colour);
    label->setWordWrap(true);
    // A width of 0 or less leaves the label free to size itself.
    if (width > 0)
        label->setFixedWidth(width);
    // An empty alignment keeps QLabel's own default.
    if (alignment)
        label->setAlignment(alignment);
    return label;
}

QVBoxLayout *sheetColumn(QDialog &sheet)
{
    sheet.setWindowModality(Qt::WindowModal);
    auto *column = new QVBoxLayout(&sheet);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    // SetFixedSize makes the dialog take the column's size hint, growing and shrinking with its
    // contents.
    column->setSizeConstraint(QLayout::SetFixedSize);
    return column;
}

QFont sheetTitleFont()
{
    return Typeface::font(Typeface::serif(), 15, QFont::DemiBold);
}

void tintProminent(QPushButton *button)
{
    QPalette palette = button->palette();
    palette.setColor(QPalette::Button, Palette::accent());
    palette.setColor(QPalette::ButtonText, Palette::page());
    // Disabled buttons keep the same colours, faded, so they read as the same button turned off.
    palette.setColor(QPalette::Disabled, QPalette::Button, Palette::faded(Palette::accent(), 0.5));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, Palette::faded(Palette::page(), 0.8));
    button->setPalette(palette);
    // Without this, a button in a dialog could become the default that Return presses.
    button->setAutoDefault(false);
}

QPushButton *borderedButton(const QString &title)
{
    auto *button = new QPushButton(title);
    button->setAutoDefault(false);
    // 24 is the height the header promises for the quiet button.
    BorderedSecondaryButtonStyle::apply(button, 24);
    return button;
}

QPushButton *prominentButton(const QString &title)
{
    auto *button = new QPushButton(title);
    tintProminent(button);
    return button;
}

QWidget *hairline(Qt::Orientation orientation)
{
    auto *line = new QWidget;
    // Only the cross dimension is fixed, so the line stretches along its layout.
    if (orientation == Qt::Horizontal)
        line->setFixedHeight(1);
    else
        line->setFixedWidth(1);
    fillBackground(line, Palette::rule());
    return line;
}

} // namespace ui::chrome
