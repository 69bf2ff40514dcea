#pragma once

#include "model/postsmodel.h"
#include "ui/chrome/sheet.h"
#include "ui/review/cardsheet.h"

class QPushButton;

namespace ui::review {

class ApplyAskSheet : public CardSheet {
    Q_OBJECT
public:
    static const QString staleMessage;

    ApplyAskSheet(const Card &card, model::PostsModel &posts, QWidget *parent = nullptr);

    // Hands the card to the library model: closes when applied, shows the
    // stale message when its anchor was gone, else the refusal.
    void applyCard();
    bool wentStale() const { return m_wentStale; }

    QPushButton *applyButton() const { return actionButton(); }
    QPushButton *closeButton() const { return m_close; }

private:
    QWidget *m_stalePart;
    QPushButton *m_close;
    bool m_wentStale = false;
};

} // namespace ui::review
