#pragma once
// The fix cards of the open piece: listed off the main thread whenever the
// open piece changes, and applied, closed or promoted one at a time.

#include "library/piecefolder.h"
#include "model/openpiece.h"
#include "model/postslibrary.h"
#include "review/fixcardstore.h"

#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace model {

class OpenPieceCards : public QObject {
    Q_OBJECT
public:
    using Card = review::FixCardStore::StoredFixCard;
    // Reads through the folder held open, only while it is the piece's.
    using ScanPieceCards = std::function<QList<Card>(const library::PieceFolder &piece)>;

    // The answer of applying a card.
    struct ApplyOutcome {
        enum class Case { applied, wentStale, refused };
        Case which = Case::refused;
        QString message; // refused only
        static ApplyOutcome applied() { return {Case::applied, {}}; }
        static ApplyOutcome wentStale() { return {Case::wentStale, {}}; }
        static ApplyOutcome refused(QString message) { return {Case::refused, std::move(message)}; }
        bool operator==(const ApplyOutcome &) const = default;
    };

    OpenPieceCards(PostsLibrary &library, OpenPiece &piece, QObject *parent = nullptr);

    const QList<Card> &openPieceCards() const { return m_cards; }
    bool openPieceHasSnapshot() const { return m_hasSnapshot; }

    // How a piece's cards are listed; safe to run off the main thread.
    ScanPieceCards scanPieceCards;

    // Lists the open piece's cards again; none without an open piece.
    void refreshOpenPieceCards();
    ApplyOutcome applyCard(const Card &card);
    void closeCard(const Card &card, Card::Status status);
    std::optional<QString> promoteCard(const Card &card);

signals:
    void openPieceCardsChanged();
    void openPieceHasSnapshotChanged();

private:
    void setCards(const QList<Card> &cards);
    void setHasSnapshot(bool value);
    // Rewrites the card's status on disk after re-reading it there.
    void rewriteStatus(const Card &card, const std::function<void(Card &)> &change);

    PostsLibrary &m_library;
    OpenPiece &m_piece;
    QList<Card> m_cards;
    bool m_hasSnapshot = false;
    // Numbers of the refreshes started and last applied.
    quint64 m_refreshesStarted = 0;
    quint64 m_refreshApplied = 0;
};

} // namespace model
