#pragma once

#include "model/postsmodel.h"
#include "ui/chrome/sheet.h"
#include "ui/review/cardsheet.h"

class QPushButton;

namespace ui::review {

class PromoteAskSheet : public CardSheet {
    Q_OBJECT
public:
    PromoteAskSheet(const Card &card, model::PostsModel &posts, QWidget *parent = nullptr);

    // The kind of piece whose Passes will read the learning: the open
    // piece's, by its folder.
    static QString kindLabel(const model::PostsModel &posts);
    // Hands the card to the library model: closes on success, else shows
    // the refusal.
    void promote();

    QPushButton *promoteButton() const { return actionButton(); }
};

} // namespace ui::review
