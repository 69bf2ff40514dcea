/*
 * Shared helpers for the settings pages: fonts, a text colour applied to every role, page titles,
 * page and margin-free column layouts, and text shortened in the middle so that it wraps into a
 * line limit. The layout helpers attach the new layout to its owner when there is one and hand it
 * back to be filled.
 */
#include "settingswidgets.h"

#include "profiles/settingsmodel.h"
#include "profiles/settingspages.h"
#include "ui/chrome/palette.h"
#include "ui/chrome/textlines.h"

namespace ui::settings {

using chrome::Palette;
using chrome::Typeface;

QFont defaultDesign(int pixelSize, QFont::Weight weight)
{
    return Typeface::system(pixelSize, weight);
}

void setTextColour(QWidget *widget, const QColor &colour)
{
    QPalette palette = widget->palette();
    // A label draws with WindowText, a line edit with Text and a button with ButtonText, so all
    // three are set to the same colour.
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(role, colour);
    widget->setPalette(palette);
}

QLabel *pageTitle(const QString &text)
{
    return plainLabel(text, Typeface::font(Typeface::serif(), 15, QFont::DemiBold), Palette::ink());
}

QVBoxLayout *titledPage(QWidget *owner, const QString &title, const QString &subtitle, int bottom)
{
    auto *page = new QVBoxLayout(owner);
    page->setContentsMargins(24, 17, 24, bottom);
    page->setSpacing(4);
    page->addWidget(pageTitle(title));
    page->addWidget(plainLabel(subtitle, defaultDesign(12), Palette::inkMuted()));
    return page;
}

QVBoxLayout *bareColumn(QWidget *owner, int spacing)
{
    // With a null owner the layout has no parent widget yet, and the caller must nest it with
    // addLayout or set it on a widget.
    auto *column = owner ? new QVBoxLayout(owner) : new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    return column;
}

// TestConnectionResult

QString middleElidedLines(const QString &text, const QFont &font, int width, int maxLines)
{
    if (chrome::wrappedLines(text, font, width).size() <= maxLines)
        return text;
    // The most characters kept, half from each end, that still wrap into
    // maxLines.
    const auto cut = [&text](qsizetype kept) {
        // The kept characters are split with the extra one at the front: 5 kept gives 3 from the
        // start and 2 from the end.
        const qsizetype head = (kept + 1) / 2;
        return text.left(head) + QStringLiteral("…") + text.right(kept - head);
    };
    // The search runs from 0 to size minus one, so at least one character is always dropped. When
    // nothing else fits, low stays 0 and the result is the ellipsis alone.
    qsizetype low = 0;
    qsizetype high = text.size() - 1;
    while (low < high) {
        // Rounding up makes middle greater than low, so the loop ends even when high is low plus
        // one. For a 10-character text the first try keeps 5.
        const qsizetype middle = (low + high + 1) / 2;
        if (chrome::wrappedLines(cut(middle), font, width).size() <= maxLines)
            low = middle;
        else
            high = middle - 1;
    }
    return cut(low);
}

} // namespace ui::settings
