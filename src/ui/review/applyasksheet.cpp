/*
 * Builds the ask-before sheet for applying one card's fix. It shows the card's pattern, the quoted
 * anchor with its caption, the optional context and the replacement, and its Apply button hands
 * the card to the posts model. The model's outcome decides what follows. An applied card accepts
 * the dialog. A refused one shows the model's message. A stale one swaps the asking part for a
 * stale panel whose Close button rejects the dialog.
 */
#include "ui/review/applyasksheet.h"

#include "review/cardtexts.h"
#include "ui/chrome/palette.h"
#include "ui/chrome/roundedpanel.h"
#include "ui/chrome/workspacechrome.h"
#include "ui/review/cardsheets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace ui::review {

using chrome::Palette;

namespace {

// A caption over a selectable block of monospaced text.
QWidget *monoBlock(const QString &caption, const QString &text)
{
    // The caption sits 4 pixels above the rounded box. The body label is selectable by mouse and
    // keyboard, so the quote or replacement can be selected and copied.
    auto *block = new QWidget;
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(chrome::plainLabel(caption, monoFont(11), Palette::inkMuted()));
    auto *box = new chrome::RoundedPanel(6, blockFill());
    auto *boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(8, 8, 8, 8);
    QLabel *body = chrome::wrappedLabel(text, monoFont(12), Palette::ink());
    body->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    boxLayout->addWidget(body);
    column->addWidget(box);
    return block;
}

// The stretch goes in before any widget, so buttons added later sit at the row's right end.
QHBoxLayout *trailingRow()
{
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addStretch(1);
    return row;
}

} // namespace

const QString ApplyAskSheet::staleMessage =
    u"The text changed since this card was issued \u2014 nothing was selected or changed."_s;

ApplyAskSheet::ApplyAskSheet(const Card &card, model::PostsModel &posts, QWidget *parent)
    : CardSheet(card, posts, u"Apply"_s, parent), m_stalePart(new QWidget), m_close(new QPushButton(u"Close"_s))
{
    setWindowTitle(u"Apply Fix"_s);
    column()->addWidget(chrome::wrappedLabel(card.pattern, headlineFont(), Palette::ink()));
    column()->addWidget(monoBlock(::review::CardTexts::anchorCaption(card.anchor.occurrence), card.anchor.quote));
    if (card.anchor.context)
        column()->addWidget(chrome::wrappedLabel(*card.anchor.context, monoFont(11), Palette::inkMuted()));
    column()->addWidget(monoBlock(u"Replacement"_s, ::review::CardTexts::replacementText(card.fix)));
    column()->addWidget(chrome::wrappedLabel(u"Apply writes this edit to the piece \u00b7 ask-before"_s, monoFont(11),
                                             Palette::inkMuted()));
    finishContent();

    // The stale panel goes into the sheet's own layout, not column(), and starts hidden. Only
    // applyCard's wentStale case shows it, hiding askingPart() in exchange.
    auto *stale = new QVBoxLayout(m_stalePart);
    stale->setContentsMargins(0, 0, 0, 0);
    stale->setSpacing(12);
    QLabel *message = chrome::wrappedLabel(staleMessage, calloutFont(), Palette::ink());
    message->setObjectName(u"staleMessage"_s);
    // Fixed to columnWidth, the message wraps at the same width as the card's column.
    message->setFixedWidth(columnWidth);
    stale->addWidget(message);
    QHBoxLayout *closeRow = trailingRow();
    // Not auto-default, so giving Close the focus does not make it the button that Enter presses
    // in the dialog.
    m_close->setAutoDefault(false);
    closeRow->addWidget(m_close);
    stale->addLayout(closeRow);
    layout()->addWidget(m_stalePart);
    m_stalePart->hide();

    // Apply only runs applyCard. Close rejects, so a stale card ends the dialog as rejected while
    // wentStale() stays true.
    connect(applyButton(), &QPushButton::clicked, this, &ApplyAskSheet::applyCard);
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
}

void ApplyAskSheet::applyCard()
{
    using Case = model::OpenPieceCards::ApplyOutcome::Case;
    const model::OpenPieceCards::ApplyOutcome outcome = posts().cards().applyCard(card());
    // Every case returns. Applied accepts the dialog. wentStale records the outcome and swaps
    // panels, leaving the dialog open until Close. Refused keeps the asking part and shows the
    // model's message.
    switch (outcome.which) {
    case Case::applied: accept(); return;
    case Case::wentStale:
        m_wentStale = true;
        askingPart()->hide();
        m_stalePart->show();
        return;
    case Case::refused: showRefusal(outcome.message); return;
    }
}

} // namespace ui::review
