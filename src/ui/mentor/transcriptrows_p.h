#pragma once
// What the transcript's rows and blocks share: their labels and boxes.

#include "ui/chrome/palette.h"
#include "ui/mentor/wrappedlabel.h"

#include <QColor>
#include <QFont>
#include <QVBoxLayout>

namespace ui::mentor {

// A selectable label; rich only for text we built and escaped ourselves.
inline QLabel *textLabel(const QString &text, const QFont &font, const QColor &colour, bool rich, int lineSpacing)
{
    using namespace Qt::StringLiterals;
    auto *label = new WrappedLabel;
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Link, chrome::Palette::accent());
    label->setPalette(palette);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse
                                   | (rich ? Qt::LinksAccessibleByMouse : Qt::NoTextInteraction));
    label->setOpenExternalLinks(false);
    label->setTextFormat(rich ? Qt::RichText : Qt::PlainText);
    if (rich) {
        // Qt's HTML import colours links from the application's palette, not
        // the label's: say the accent on each link.
        QString html = text;
        html.replace(u"<a href="_s, u"<a style=\"color:%1\" href="_s.arg(chrome::Palette::accent().name()));
        label->setText(u"<div style=\"line-height:%1px\">"_s.arg(QFontMetrics(font).height() + lineSpacing) + html
                       + u"</div>"_s);
    } else
        label->setText(text);
    // Its height follows its width; without the flag a row took the height of
    // QLabel's guessed shape, a line or two more than its text needs.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    label->setSizePolicy(policy);
    return label;
}

inline QVBoxLayout *boxLayout(QWidget *box, int horizontal, int vertical, int spacing = 0)
{
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(horizontal, vertical, horizontal, vertical);
    layout->setSpacing(spacing);
    return layout;
}

} // namespace ui::mentor
