#pragma once
// The pieces that give every pane one look: the header with its serif title
// and hairline, the accent strip of a selected row, and the quiet bordered
// secondary button. They hold no state and read no model.

#include <QObject>
#include <QWidget>
#include <optional>

class QAbstractButton;
class QColor;
class QDialog;
class QLabel;
class QPushButton;
class QScrollBar;
class QVBoxLayout;

namespace ui::chrome {

// Fills the widget's background with colour.
void fillBackground(QWidget *widget, const QColor &colour);
// A slim list scroll bar, slimBarWidth wide, in the palette's ink rather
// than the style's bevelled one.
inline constexpr int slimBarWidth = 8;
void makeSlim(QScrollBar *bar);
// A one-pixel line in the rule colour: across (horizontal) or down.
QWidget *hairline(Qt::Orientation orientation = Qt::Horizontal);
// A label showing text as it is (never as markup) in font and colour.
QLabel *plainLabel(const QString &text, const QFont &font, const QColor &colour);
// The same, wrapping at word breaks; fixed to width when one is given, and
// aligned so when an alignment is given.
QLabel *wrappedLabel(const QString &text, const QFont &font, const QColor &colour, int width = 0,
                     Qt::Alignment alignment = {});
// The column of a window-modal sheet: 20 around, 12 between, sized to what
// it holds.
QVBoxLayout *sheetColumn(QDialog &sheet);
// The font of a sheet's title.
QFont sheetTitleFont();
// A prominent button tinted with the accent: filled, page-coloured text.
void tintProminent(QPushButton *button);
// A sheet's buttons: the quiet bordered one (24 high), and the accent-filled
// one of its one prominent action. Return presses neither.
QPushButton *borderedButton(const QString &title);
QPushButton *prominentButton(const QString &title);

} // namespace ui::chrome
