/*
 * Stores the whole lines and sets the button text to each line, middle-elided to the room beside
 * the indicator. It recomputes this on resize and on font or style change. Ampersands are doubled
 * for the button and undoubled when shownLines reads the text back.
 */
#include "ui/chrome/elidedradiobutton.h"

#include <QEvent>
#include <QStyleOptionButton>
#include <algorithm>

namespace ui::chrome {

namespace {

// A button's text takes "&" for a mnemonic: the names are shown as they are.
QString literal(QString text)
{
    // "a&b" becomes "a&&b", which the button shows as "a&b" instead of underlining b.
    return text.replace(u'&', QStringLiteral("&&"));
}

} // namespace

ElidedRadioButton::ElidedRadioButton(QStringList lines, QWidget *parent)
    : QRadioButton(parent), m_lines(std::move(lines))
{
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    elide();
}

QStringList ElidedRadioButton::shownLines() const
{
    return text().replace(QStringLiteral("&&"), QStringLiteral("&")).split(u'\n');
}

int ElidedRadioButton::textRoom() const
{
    QStyleOptionButton option;
    initStyleOption(&option);
    option.rect = rect();
    return style()->subElementRect(QStyle::SE_RadioButtonContents, &option, this).width();
}

QSize ElidedRadioButton::sizeHint() const
{
    int widest = 0;
    for (const QString &line : m_lines)
        widest = std::max(widest, fontMetrics().horizontalAdvance(line));
    const QSize shown = QRadioButton::sizeHint();
    // Swaps the width of the shown, possibly cut, text for that of the widest whole line: with 60
    // px shown and a 200 px widest line, the hint grows by 140.
    return {shown.width() - fontMetrics().size(Qt::TextShowMnemonic, text()).width() + widest, shown.height()};
}

void ElidedRadioButton::resizeEvent(QResizeEvent *event)
{
    QRadioButton::resizeEvent(event);
    elide();
}

void ElidedRadioButton::changeEvent(QEvent *event)
{
    QRadioButton::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        elide();
}

void ElidedRadioButton::elide()
{
    const int room = std::max(0, textRoom());
    QStringList shown;
    for (const QString &line : m_lines)
        shown.append(literal(fontMetrics().elidedText(line, Qt::ElideMiddle, room)));
    const QString text = shown.join(u'\n');
    // An unchanged text is not set again, so a resize that cuts nothing differently leaves the
    // button as it is.
    if (text != QRadioButton::text())
        setText(text);
}

} // namespace ui::chrome
