/*
 * Builds one card's row in the review list. A rounded panel holds the glyph and pattern, then the
 * problem and fix when they are non-empty, a meta line, and a trailing row of buttons chosen by
 * CardTexts::rowButtons. Each button only emits a signal carrying m_card: apply, promote, or a
 * close request with done or skipped; the row changes no card itself. A stale anchor turns the
 * glyph, pattern and meta orange, and a card that is not open is drawn faded through an opacity
 * effect. button() and opacity() let callers find a button by title and read the fade.
 */
#include "ui/review/cardrow.h"

#include "ui/chrome/borderedsecondarybuttonstyle.h"
#include "ui/chrome/palette.h"
#include "ui/chrome/roundedpanel.h"
#include "ui/chrome/workspacechrome.h"
#include "ui/review/cardsheets.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace ui::review {

using chrome::Palette;

namespace {

// The fade for cards whose status is not open. An open card gets no effect, and opacity() then
// reports 1.0.
constexpr qreal closedOpacity = 0.45;

// A card with a pencil and an ellipsis: the glyph before a card's pattern.
QPixmap cardGlyph(const QColor &colour, qreal ratio)
{
    const int size = 14;
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, 1.2));
    painter.drawRoundedRect(QRectF(1, 3, 12, 9), 2, 2);
    painter.setBrush(colour);
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < 3; ++i)
        painter.drawEllipse(QPointF(4 + i * 2.5, 9.2), 0.8, 0.8);
    painter.setPen(QPen(colour, 1.4, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(5, 6.5), QPointF(10.5, 6.5));
    return pixmap;
}

// Borderless buttons (Skip here) are flat and use the small mono font; the rest take the bordered
// secondary style. None is auto-default.
QPushButton *rowButton(const QString &title, bool borderless)
{
    auto *button = new QPushButton(title);
    button->setAutoDefault(false);
    if (borderless) {
        button->setFlat(true);
        button->setFont(monoFont(11));
    } else {
        chrome::BorderedSecondaryButtonStyle::apply(button, 22);
    }
    return button;
}

} // namespace

CardRow::CardRow(const Card &card, QWidget *parent) : QWidget(parent), m_card(card), m_pattern(nullptr), m_meta(nullptr)
{
    // Both flags are read once: open decides the fade at the end, stale the colour of the glyph,
    // pattern and meta.
    const bool open = card.status == Card::Status::open;
    const bool stale = card.anchorStatus == Card::AnchorStatus::stale;
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *fill = new chrome::RoundedPanel(8, blockFill());
    outer->addWidget(fill);
    auto *column = new QVBoxLayout(fill);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(6);

    const QColor patternColour = stale ? orange() : Palette::ink();
    auto *label = new QWidget;
    auto *labelRow = new QHBoxLayout(label);
    labelRow->setContentsMargins(0, 0, 0, 0);
    labelRow->setSpacing(6);
    auto *glyph = new QLabel;
    // The glyph takes the pattern's colour and is drawn at this widget's device pixel ratio.
    // AlignTop keeps it beside the first line when the pattern wraps.
    glyph->setPixmap(cardGlyph(patternColour, devicePixelRatioF()));
    labelRow->addWidget(glyph, 0, Qt::AlignTop);
    m_pattern = chrome::wrappedLabel(card.pattern, calloutFont(QFont::DemiBold), patternColour);
    m_pattern->setObjectName(u"pattern"_s);
    // Stretch 1 gives the pattern all the width the glyph leaves.
    labelRow->addWidget(m_pattern, 1);
    column->addWidget(label);
    if (!card.problem.isEmpty())
        column->addWidget(chrome::wrappedLabel(card.problem, calloutFont(), Palette::ink()));
    if (!card.fix.isEmpty())
        column->addWidget(chrome::wrappedLabel(u"Fix: "_s + card.fix, calloutFont(), Palette::ink()));
    m_meta =
        chrome::wrappedLabel(::review::CardTexts::metaLine(card), monoFont(11), stale ? orange() : Palette::inkMuted());
    m_meta->setObjectName(u"meta"_s);
    column->addWidget(m_meta);

    // Which buttons show, and in what order, comes from CardTexts; an empty list adds no button
    // row at all.
    const QList<::review::CardTexts::Button> buttons = ::review::CardTexts::rowButtons(card);
    if (!buttons.isEmpty()) {
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        row->addStretch(1);
        // Each lambda emits with m_card. Done and Skip both ask to close the card, differing only
        // in the status they pass.
        for (::review::CardTexts::Button which : buttons) {
            QPushButton *button = nullptr;
            switch (which) {
            case ::review::CardTexts::Button::apply:
                button = rowButton(u"Apply"_s, false);
                connect(button, &QPushButton::clicked, this, [this] { emit applyRequested(m_card); });
                break;
            case ::review::CardTexts::Button::done:
                button = rowButton(u"Done"_s, false);
                connect(button, &QPushButton::clicked, this,
                        [this] { emit closeRequested(m_card, Card::Status::done); });
                break;
            case ::review::CardTexts::Button::promote:
                button = rowButton(u"Promote"_s, false);
                connect(button, &QPushButton::clicked, this, [this] { emit promoteRequested(m_card); });
                break;
            case ::review::CardTexts::Button::skip:
                button = rowButton(u"Skip"_s, true);
                connect(button, &QPushButton::clicked, this,
                        [this] { emit closeRequested(m_card, Card::Status::skipped); });
                break;
            }
            row->addWidget(button, 0, Qt::AlignVCenter);
            // Kept in the order shown, for button() to search.
            m_buttons.append(button);
        }
        column->addLayout(row);
    }
    if (!open) {
        auto *effect = new QGraphicsOpacityEffect(this);
        effect->setOpacity(closedOpacity);
        setGraphicsEffect(effect);
    }
}

// Matches the exact text, so callers pass the titles set above, such as "Skip". The first match
// wins, and nullptr means this card has no such button.
QPushButton *CardRow::button(const QString &title) const
{
    for (QPushButton *button : m_buttons) {
        if (button->text() == title)
            return button;
    }
    return nullptr;
}

// Reads the fade back: 0.45 for a card that is not open, and 1.0 when no opacity effect is set.
qreal CardRow::opacity() const
{
    const auto *effect = qobject_cast<QGraphicsOpacityEffect *>(graphicsEffect());
    return effect ? effect->opacity() : 1.0;
}

} // namespace ui::review
