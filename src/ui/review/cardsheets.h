#pragma once
// The two questions a fix card asks before it changes anything: the apply
// sheet shows the anchored span and its replacement, the promote sheet the
// card as it will be remembered. Each holds its own copy of the card, hands
// it to the library model, shows a refusal in orange and stays for another
// try, and closes itself once the card has left the open piece's cards.

#include "model/postsmodel.h"
#include "ui/chrome/sheet.h"

#include <QColor>
#include <QFont>
#include <QFrame>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace ui::review {

// The text styles of the fix-cards window.
QFont headlineFont();
QFont calloutFont(QFont::Weight weight = QFont::Normal);
QFont monoFont(int pixelSize);
QColor orange();
// The faint fill of the rows and blocks of the fix-cards window.
QColor blockFill();

class CardSheet : public chrome::Sheet {
    Q_OBJECT
public:
    using Card = model::OpenPieceCards::Card;

    const Card &card() const { return m_card; }

protected:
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

class PromoteAskSheet : public CardSheet {
    Q_OBJECT
public:
    PromoteAskSheet(const Card &card, model::PostsModel &posts, QWidget *parent = nullptr);

    // The kind of piece whose Passes will read the learning.
    static QString kindLabel(const model::PostsModel &posts);
    // Hands the card to the library model: closes on success, else shows
    // the refusal.
    void promote();

    QPushButton *promoteButton() const { return actionButton(); }
};

} // namespace ui::review
