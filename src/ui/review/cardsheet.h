/*
 * Base class for the sheets that ask about one fix card. It holds a copy of the card, the posts
 * model and a single prominent action button. A subclass builds its column and ends it with
 * finishContent.
 */
#pragma once

#include "model/postsmodel.h"
#include "ui/chrome/sheet.h"

class QPushButton;

namespace ui::review {

class CardSheet : public chrome::Sheet {
    Q_OBJECT
public:
    using Card = model::OpenPieceCards::Card;

    const Card &card() const { return m_card; }

protected:
    // The sheet's look is 320 wide with a 16 inset on each side, so the column is 320 - 32 = 288.
    static constexpr int columnWidth = 320 - 2 * 16;

    CardSheet(const Card &card, model::PostsModel &posts, const QString &actionTitle, QWidget *parent);
    // Ends the scrolled column with the refusal line and the buttons.
    void finishContent();
    QPushButton *actionButton() const { return m_action; }
    model::PostsModel &posts() const { return m_posts; }

private:
    Card m_card;
    model::PostsModel &m_posts;
    QPushButton *m_action;
};

} // namespace ui::review
