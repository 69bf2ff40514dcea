/*
 * A disclosure widget: a flat header button, led by a busy indicator when live, above a rounded
 * panel that holds the thought's text. Clicking the header flips the expanded state through
 * setExpanded, which rewrites the header text and its accessible description and shows or hides
 * the panel. Text arrives afterwards through setRichText or setPlainText, and each sets the
 * label's format before its text.
 */
#include "ui/mentor/thinkingblock.h"

#include "ui/chrome/busyindicator.h"
#include "ui/chrome/palette.h"
#include "ui/mentor/transcriptrows.h"
#include "ui/mentor/transcriptrows_p.h"

#include <QHBoxLayout>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace ui::mentor {

using chrome::Palette;
using namespace TranscriptLook;

ThinkingBlock::ThinkingBlock(bool live, bool expanded, QWidget *parent)
    : QWidget(parent), m_live(live), m_expanded(expanded)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto *headerLine = new QHBoxLayout;
    headerLine->setSpacing(6);
    if (live)
        headerLine->addWidget(new chrome::BusyIndicator(10));
    m_header = new QPushButton;
    m_header->setObjectName(u"thinkingHeader"_s);
    m_header->setFlat(true);
    m_header->setFont(mono(11));
    m_header->setCursor(Qt::PointingHandCursor);
    m_header->setStyleSheet(
        u"QPushButton { color: %1; text-align: left; border: none; padding: 0; }"_s.arg(Palette::inkMuted().name()));
    m_header->setAccessibleName(u"Thinking"_s);
    headerLine->addWidget(m_header);
    headerLine->addStretch(1);
    layout->addLayout(headerLine);
    m_box = new chrome::RoundedPanel(10, Palette::faded(Palette::ink(), 0.06));
    m_text = textLabel(QString(), valkyrie(13), Palette::inkMuted(), true, 4);
    m_text->setObjectName(u"thinkingText"_s);
    boxLayout(m_box, 14, 12)->addWidget(m_text);
    layout->addWidget(m_box);
    // Clicking the header only inverts m_expanded through setExpanded, so a click and a call from
    // outside take the same path.
    connect(m_header, &QPushButton::clicked, this, [this] { setExpanded(!m_expanded); });
    // Draws the initial state; setting m_expanded in the initializer alone would leave the header
    // blank and the panel shown.
    setExpanded(expanded);
}

void ThinkingBlock::setRichText(const QString &html)
{
    m_text->setTextFormat(Qt::RichText);
    m_text->setText(html);
}

void ThinkingBlock::setPlainText(const QString &text)
{
    m_text->setTextFormat(Qt::PlainText);
    m_text->setText(text);
}

void ThinkingBlock::setExpanded(bool expanded)
{
    m_expanded = expanded;
    // A live block shows no chevron, so its header reads just the label beside the spinner.
    const QString chevron = m_live ? QString() : (expanded ? u"▾ "_s : u"▸ "_s);
    m_header->setText(chevron + u"Thinking…"_s);
    m_header->setAccessibleDescription(expanded ? u"expanded"_s : u"collapsed"_s);
    m_box->setVisible(expanded);
}

} // namespace ui::mentor
