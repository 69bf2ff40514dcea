#include "ui/review/cardsheet.h"

#include "review/cardtexts.h"
#include "ui/chrome/workspacechrome.h"
#include "ui/review/cardsheets.h"

using namespace Qt::StringLiterals;

namespace ui::review {

namespace {

// Taller content scrolls inside the sheet; Cancel follows the action.
constexpr chrome::Sheet::Look look{
    .width = 320, .inset = 16, .maxColumnHeight = 380, .cancelFirst = false, .borderedCancelHeight = 24};

} // namespace

CardSheet::CardSheet(const Card &card, model::PostsModel &posts, const QString &actionTitle, QWidget *parent)
    : chrome::Sheet(QString(), look, parent), m_card(card), m_posts(posts),
      m_action(chrome::prominentButton(actionTitle))
{
    setRefusalFont(calloutFont());
    // The window is apart from the piece: once the open piece's cards no
    // longer hold this card, there is nothing left to ask about.
    connect(&m_posts.cards(), &model::OpenPieceCards::openPieceCardsChanged, this, [this] {
        const QList<Card> &cards = m_posts.cards().openPieceCards();
        if (std::none_of(cards.begin(), cards.end(), [this](const Card &c) { return c.id == m_card.id; }))
            reject();
    });
}

void CardSheet::finishContent()
{
    addButtons({m_action}, nullptr);
}

} // namespace ui::review
