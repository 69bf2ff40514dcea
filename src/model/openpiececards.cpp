#include "model/openpiececards.h"

#include "foundation/background.h"
#include "foundation/error.h"
#include "foundation/notify.h"
#include "library/piecefolder.h"
#include "library/poststore.h"
#include "review/sidefiles.h"

#include <QDateTime>
#include <QDir>
#include <QPointer>

namespace model {

using namespace Qt::StringLiterals;
namespace PostStore = library::PostStore;
namespace FixCardStore = review::FixCardStore;

namespace {

QString cardNotFound(const QUuid &id)
{
    return u"card not found: "_s + review::detail::uuidText(id);
}

} // namespace

OpenPieceCards::OpenPieceCards(PostsLibrary &library, OpenPiece &piece, QObject *parent)
    : QObject(parent),
      scanPieceCards([](const library::PieceFolder &piece) { return FixCardStore::cardsForPiece(piece); }),
      m_library(library), m_piece(piece)
{
    connect(&m_piece, &OpenPiece::openPieceChanged, this, &OpenPieceCards::refreshOpenPieceCards);
    connect(&m_piece, &OpenPiece::openPieceLeft, this, [this] { setCards({}); });
    connect(&m_piece, &OpenPiece::homeLeft, this, [this] {
        setCards({});
        setHasSnapshot(false);
    });
}

void OpenPieceCards::setCards(const QList<Card> &cards)
{
    foundation::storeAndNotify(*this, m_cards, cards, &OpenPieceCards::openPieceCardsChanged);
}

void OpenPieceCards::setHasSnapshot(bool value)
{
    foundation::storeAndNotify(*this, m_hasSnapshot, value, &OpenPieceCards::openPieceHasSnapshotChanged);
}

void OpenPieceCards::refreshOpenPieceCards()
{
    const auto open = m_piece.openPiece();
    const std::optional<QString> &watchedHome = m_library.watchedHome();
    // The cards of the folder the session follows, read in it held open:
    // never of a piece found by its name, nor of another folder put at its
    // path before the session has looked again.
    std::optional<library::PieceFolder> folder;
    if (open && watchedHome && open->second == *watchedHome && m_piece.session()->folderIdentity())
        folder = m_piece.session()->pieceFolder();
    const quint64 serial = ++m_refreshesStarted;
    if (!folder) {
        m_refreshApplied = serial;
        setCards({});
        setHasSnapshot(false);
        return;
    }
    // A detached task: the scan's result comes back on the main thread and is
    // dropped when the cards are gone.
    QCoro::Task<void> detached = [](QPointer<OpenPieceCards> self, ScanPieceCards scan, library::PieceFolder folder,
                                    const EditorSession *session, quint64 serial) -> QCoro::Task<void> {
        struct Result {
            QList<Card> cards;
            bool hasSnapshot = false;
            // The folder could be held at its place: a scan that found no
            // cards may have found no folder.
            bool held = true;
        };
        QCoro::Task<std::optional<Result>> scanning =
            foundation::inBackground(PostsLibrary::pool(), self, [scan, folder] {
                Result result{scan(folder), PostStore::latestPassSnapshotIn(folder).has_value()};
                result.held = !result.cards.isEmpty() || folder.open().isOpen();
                return result;
            });
        const std::optional<Result> result = co_await scanning;
        if (!result)
            co_return;
        // Only for the session and folder still open, and never older than
        // what is shown.
        if (self->m_piece.session() != session || self->m_piece.session()->pieceFolder() != folder
            || !self->m_piece.isOpenFolder(folder.path()) || serial <= self->m_refreshApplied)
            co_return;
        self->m_refreshApplied = serial;
        // Another folder put at its place since the session looked (another
        // program's swap): nothing of the piece's cards is known to have
        // changed, and the list stays as it is until the next look.
        if (!result->held)
            co_return;
        self->setCards(result->cards);
        self->setHasSnapshot(result->hasSnapshot);
    }(QPointer<OpenPieceCards>(this), scanPieceCards, *folder, m_piece.session(), serial);
}

void OpenPieceCards::rewriteStatus(const Card &card, const std::function<void(Card &)> &change)
{
    // The folder the session follows, held open for the rewrite.
    const std::optional<library::PieceFolder> piece = m_piece.session()->locatePiece();
    if (!piece) {
        m_library.setLastError(OpenPiece::folderLeftMessage);
        return;
    }
    try {
        const std::optional<FixCardStore::CardFile> file = FixCardStore::findCard(*piece, card.id);
        if (!file)
            throw FixCardStore::CardError(cardNotFound(card.id));
        Card stored = file->card;
        change(stored);
        FixCardStore::rewriteCard(*piece, file->fileName, stored);
    } catch (const std::exception &error) {
        m_library.setLastError(u"card close failed: "_s + foundation::describe(error));
    }
    refreshOpenPieceCards();
}

OpenPieceCards::ApplyOutcome OpenPieceCards::applyCard(const Card &card)
{
    if (card.status != Card::Status::open)
        return ApplyOutcome::refused(u"card already closed"_s);
    if (card.lane != Card::Lane::mechanical)
        return ApplyOutcome::refused(u"demonstration cards close Done or Skip"_s);
    EditorSession *session = m_piece.session();
    if (!session || !(session->target().kind() == SessionTarget::Kind::post))
        return ApplyOutcome::refused(u"open the piece to work its cards"_s);
    // A window's card may belong to a piece no longer open: never edit
    // another piece where its text holds the same quote. And the shown copy
    // may be older than the file: a card closed there stays closed. Read in
    // the folder the session follows, held open.
    const std::optional<library::PieceFolder> piece = session->locatePiece();
    if (!piece) {
        m_library.setLastError(OpenPiece::folderLeftMessage);
        return ApplyOutcome::refused(OpenPiece::folderLeftMessage);
    }
    std::optional<FixCardStore::CardFile> onDisk;
    try {
        onDisk = FixCardStore::findCard(*piece, card.id);
    } catch (const FixCardStore::CardError &) {
        // Gone since the look: no card there.
    }
    if (!onDisk)
        return ApplyOutcome::refused(cardNotFound(card.id));
    if (onDisk->card.status != Card::Status::open)
        return ApplyOutcome::refused(u"card already closed"_s);
    if (m_piece.isOpenFolder(session->folderPath()) && !m_piece.flushSession(*session))
        return ApplyOutcome::refused(m_library.lastError().value_or(u"edits did not land"_s));

    const std::optional<QString> fixed = FixCardStore::applyFix(card, session->text());
    if (!fixed) {
        rewriteStatus(card, [](Card &stored) {
            stored.status = Card::Status::open;
            stored.anchorStatus = Card::AnchorStatus::stale;
        });
        return ApplyOutcome::wentStale();
    }
    if (!session->replaceText(*fixed, FixCardStore::fixChange(card, session->text())))
        return ApplyOutcome::refused(m_library.lastError().value_or(u"write failed"_s));
    closeCard(card, Card::Status::applied);
    return ApplyOutcome::applied();
}

void OpenPieceCards::closeCard(const Card &card, Card::Status status)
{
    if (!m_piece.session()) {
        m_library.setLastError(u"open the piece to work its cards"_s);
        return;
    }
    bool closedThere = false;
    rewriteStatus(card, [&](Card &stored) {
        if (stored.status != Card::Status::open && status != Card::Status::open) {
            closedThere = true;
            throw FixCardStore::CardError(u"card already closed"_s);
        }
        stored.status = status;
    });
    if (closedThere)
        m_library.setLastError(u"card already closed"_s);
}

std::optional<QString> OpenPieceCards::promoteCard(const Card &card)
{
    if (card.promotedAt)
        return u"card already promoted"_s;
    if (!m_piece.session())
        return u"open the piece to work its cards"_s;
    // Only a card of the open piece, in the folder the session follows: its
    // learning is filed under that piece's kind.
    const std::optional<library::PieceFolder> piece = m_piece.session()->locatePiece();
    if (!piece) {
        m_library.setLastError(OpenPiece::folderLeftMessage);
        return OpenPiece::folderLeftMessage;
    }
    // The folder may be gone from its path, or closed to this process, by
    // the time it is held: a refusal like any failed promotion, never a
    // throw out of the sheet's button.
    try {
        if (!FixCardStore::findCard(*piece, card.id))
            return cardNotFound(card.id);
        FixCardStore::promote(*piece, card.id, QDateTime::currentDateTime());
    } catch (const std::exception &error) {
        const QString message = u"learning write failed: "_s + foundation::describe(error);
        m_library.setLastError(message);
        return message;
    }
    refreshOpenPieceCards();
    return std::nullopt;
}

} // namespace model
