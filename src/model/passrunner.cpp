#include "model/passrunner.h"

#include "foundation/notify.h"

#include "engine/mentorsessionmodel.h"
#include "engine/passinstructions.h"
#include "foundation/error.h"
#include "foundation/fs.h"
#include "library/piececontents.h"
#include "library/poststore.h"
#include "review/desloplint.h"
#include "review/fixcardstore.h"
#include "review/learnings.h"
#include "review/passunderway.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRandomGenerator>
#include <QUrl>

#include <algorithm>

namespace model {

using namespace Qt::StringLiterals;
using engine::MentorSessionModel;
using engine::PassReadiness;
using engine::TurnOutcome;
using library::PassKind;
namespace PostStore = library::PostStore;

namespace {

// The engine answered: neither cancelled, failed nor refused.
bool answered(const TurnOutcome &outcome)
{
    return outcome.which == TurnOutcome::Case::ended && outcome.stopReason != u"refusal";
}

// Whether the folder holds a card the engine filed since the Pass began:
// the disk tells where the cards landed, whatever the transcript says.
bool holdsEngineCardsSince(const library::PieceFolder &folder, const QDateTime &began)
{
    using Card = review::FixCardStore::StoredFixCard;
    QList<Card> cards;
    try {
        cards = review::FixCardStore::cardsForPiece(folder);
    } catch (const std::exception &) {
        return false;
    }
    return std::any_of(cards.cbegin(), cards.cend(), [&](const Card &card) {
        return card.emitter == Card::Emitter::engine && card.submittedAt >= began;
    });
}

} // namespace

const QString PassRunner::homeChangedDuringPassMessage =
    u"The library changed while the pass ran — its Pass State was not advanced."_s;
const QString PassRunner::pieceChangedDuringPassMessage =
    u"The piece was renamed, moved or replaced while the pass ran — its Pass State was not advanced."_s;
const QString PassRunner::cardsNotFiledMessage =
    u"The piece was renamed, moved or replaced while the pass ran — its Pass State was not advanced, and the "
    u"cards it filed were not filed. A new Pass files them."_s;

void PassRunner::forgetPassUnderWay(const std::optional<QString> &directory)
{
    review::PassUnderWay::clear(directory);
}

PassRunner::PassRunner(PostsLibrary &library, OpenPiece &piece, QObject *parent)
    : QObject(parent), m_library(library), m_piece(piece)
{}

bool PassRunner::tossSystemCoin()
{
    return QRandomGenerator::system()->bounded(2) == 0;
}

void PassRunner::setRunningPass(const std::optional<PassKind> &kind)
{
    foundation::storeAndNotify(*this, m_runningPass, kind, &PassRunner::runningPassChanged);
}

void PassRunner::setRunningBlindRead(bool running)
{
    foundation::storeAndNotify(*this, m_runningBlindRead, running, &PassRunner::runningBlindReadChanged);
}

std::optional<PassRunner::Target> PassRunner::passPreflight(const QString &action, const MentorSessionModel &mentor)
{
    const auto refuse = [this](const QString &message) {
        m_library.setLastError(message);
        return std::nullopt;
    };
    if (m_runningPass)
        return refuse(u"A pass is already running."_s);
    if (m_runningBlindRead)
        return refuse(u"A Blind Read is already running."_s);
    if (mentor.turns().isStreaming())
        return refuse(u"The mentor is mid-reply — stop it or wait."_s);
    if (mentor.chatEngine().phase().which() != MentorSessionModel::Phase::Case::ready)
        return refuse(u"The mentor engine isn't ready — wait for it or restart it."_s);
    const auto open = m_piece.openPiece();
    const std::optional<QString> &home = m_library.watchedHome();
    const std::optional<library::PieceFolder> &selected = m_piece.selectedFolder();
    if (!open || !home || !selected || !m_piece.isOpenFolder(selected->path()) || m_piece.draft()
        || m_piece.externalSession() || m_piece.outlineGuardPieceID())
        return refuse(u"Open a saved post to run "_s + action + u"."_s);
    const std::optional<library::Post> post = m_piece.openPost();
    return Target{open->first, m_piece.sharedSession(), *home, m_piece.session()->pieceFolder(),
                  post ? post->title : open->first};
}

bool PassRunner::followTarget(Target &target)
{
    if (!m_piece.flushSession(*target.session))
        return false;
    // Everything the run writes goes into the folder the session follows,
    // each write through that folder held open.
    const std::optional<library::PieceFolder> followed = target.session->locatePiece();
    if (!followed) {
        m_library.setLastError(OpenPiece::folderLeftMessage);
        return false;
    }
    target.folder = *followed;
    return true;
}

QCoro::Task<void> PassRunner::runPass(PassKind kind, MentorSessionModel &mentor)
{
    std::optional<Target> target = passPreflight(u"a pass"_s, mentor);
    if (!target)
        co_return;
    if (const PassReadiness readiness = mentor.readiness(kind); readiness.which() == PassReadiness::Case::missingKey) {
        m_library.setLastError(kind.rawValue() + u" needs a "_s + readiness.providerLabel()
                               + u" API key — add it in Settings → Provider Keys."_s);
        co_return;
    }
    if (!followTarget(*target))
        co_return;

    const QString text = target->session->text();
    try {
        PostStore::writePassSnapshotIn(target->folder, kind, text);
    } catch (const std::exception &error) {
        m_library.setLastError(foundation::describe(error));
        co_return;
    }
    PostStore::writeDraftStatsIn(target->folder, text);
    const library::PieceFolder &folder = target->folder;
    const QString postFile = folder.postFile();
    review::DeslopLint::fileLintCards(text, folder, kind, target->home);
    // The piece the Pass is about, followed by the one rule when the engine
    // has answered: advanced only if it is still this folder, at this place.
    FolderTrail trail = target->session->folderTrail();
    // The tool server files a call naming this place into this very folder
    // while the Pass runs, whatever stands here by then.
    review::PassUnderWayMark underWay(review::PassUnderWay::startingOn(folder),
                                      mentor.sessionRoster().pieces().directory());
    setRunningPass(kind);

    const QString instruction = engine::instructionText(kind, QUrl::fromLocalFile(postFile), folder.hasResearch());
    // The open text may be closed or replaced meanwhile; the run must not
    // keep it (and its autosave) alive.
    target->session.reset();
    const QPointer<PassRunner> self(this);
    TurnOutcome outcome = TurnOutcome::failed();
    QCoro::Task<TurnOutcome> turn = mentor.turns().runPass(engine::surface(kind).profileName(), kind.rawValue(),
                                                           instruction, target->title, folder);
    try {
        outcome = co_await std::move(turn);
    } catch (const std::exception &) {
        // Treated as a failed turn: nothing is advanced.
    }
    if (!self)
        co_return;

    // The writer may have typed on meanwhile: the text last saved is the
    // open session's now, while it is still this piece's.
    if (EditorSession *const open = m_piece.session();
        open && open->target().kind() == SessionTarget::Kind::post
        && library::PieceFolder::isSameFolder(open->folderIdentity(), trail.folder.identity()))
        trail = open->folderTrail();
    if (answered(outcome)) {
        // An autosave may be writing post.md on the writer thread: the piece
        // is looked for, and the pass state written, after it.
        EditorSession::waitForWrites();
        const std::optional<library::PieceFolder> now = trail.follow();
        if (m_library.watchedHome() != target->home) {
            m_library.setLastError(homeChangedDuringPassMessage);
        } else if (!now || !PostStore::samePlace(now->path(), target->folder.path())) {
            // The engine filed under the place the Pass began at: only the
            // piece's own folder, where it is now, tells whether they came.
            const bool filed = now && holdsEngineCardsSince(*now, underWay.pass().began);
            m_library.setLastError(filed ? pieceChangedDuringPassMessage : cardsNotFiledMessage);
        } else {
            m_library.setLastError(std::nullopt);
            try {
                PostStore::advancePassStateIn(*now, kind, target->home, &review::LearningPassClock::bumpPassCount);
                m_library.rescanLater();
            } catch (const std::exception &error) {
                m_library.setLastError(foundation::describe(error));
            }
        }
    }
    underWay.end();
    setRunningPass(std::nullopt);
}

QCoro::Task<void> PassRunner::runBlindRead(MentorSessionModel &mentor)
{
    std::optional<Target> target = passPreflight(u"a Blind Read"_s, mentor);
    if (!target)
        co_return;
    if (!followTarget(*target))
        co_return;
    const std::optional<PostStore::PassSnapshot> snapshot = PostStore::latestPassSnapshotIn(target->folder);
    if (!snapshot) {
        m_library.setLastError(u"No Pass snapshot yet — run a Pass first."_s);
        co_return;
    }
    const QString current = target->session->text();
    if (snapshot->text == current) {
        m_library.setLastError(
            u"No edits since the Pass started — the Blind Read judges the current document against the "
            u"Pass-start snapshot."_s);
        co_return;
    }
    m_library.setLastError(std::nullopt);
    setRunningBlindRead(true);

    const bool snapshotIsA = blindReadCoin();
    const QString prompt = engine::blindReadPrompt(snapshot->text, current, snapshotIsA);
    const QString snapshotName = snapshot->kind.rawValue() + u" start snapshot"_s;
    const QString abLine = snapshotIsA ? u"A = "_s + snapshotName + u" · B = current document"_s
                                       : u"A = current document · B = "_s + snapshotName;

    target->session.reset();
    const QPointer<PassRunner> self(this);
    QCoro::Task<TurnOutcome> turn = mentor.turns().runBlindRead(prompt, target->title, abLine, target->folder);
    try {
        co_await std::move(turn);
    } catch (const std::exception &) {
        // Whatever became of the turn, the flag comes down.
    }
    if (self)
        setRunningBlindRead(false);
}

} // namespace model
