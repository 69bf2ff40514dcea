/*
 * Keeps the mentor column and the sessions pane in step with the library's open piece, and starts
 * the chat engine for a pane when it is shown. Signals from the library, the open piece, the
 * mentor's turns and roster, and library writes end in columnChanged and a queued followLater,
 * which makes the mentor follow the open piece's session once the engine is ready and idle. Each
 * pane's start is a detached task tagged with a per-pane generation; showing, hiding or running
 * again bumps it, so a task that wakes to an old generation stops without startEnded. m_kept pins
 * a session beside the piece it was picked or a Pass began on, so following leaves it shown;
 * m_pick waits for its session to turn active.
 */
#include "app/state/mentorstart.h"

#include "engine/mentorsessionmodel.h"
#include "library/piececontents.h"
#include "model/postsmodel.h"
#include "profiles/provisioningmodel.h"
#include "review/piecerecord.h"

namespace app {

namespace PostStore = ::library::PostStore;
using engine::MentorSessionModel;

// The default start goes straight to the chat engine; setStartEngine replaces it. m_mentor is
// tested before use in the callbacks below, as the mentor may be gone when they run.
MentorStart::MentorStart(engine::MentorSessionModel &mentor, model::PostsModel &posts, bool testRun,
                         profiles::ProvisioningModel *provisioning, QObject *parent)
    : QObject(parent), m_mentor(&mentor), m_posts(posts), m_testRun(testRun),
      m_startEngine([this] { return m_mentor->chatEngine().start(); })
{
    // The same signal also reaches followRecord (connected further down); Qt calls direct
    // connections in the order they were made, so the open piece is looked at first.
    connect(&m_posts.library(), &model::PostsLibrary::postsChanged, this, &MentorStart::openPieceMaybeChanged);
    // A new session or a new selected post can each change openPlace, so both go through the same
    // check.
    for (auto signal : {&model::OpenPiece::sessionChanged, &model::OpenPiece::selectedPostIDChanged})
        connect(&m_posts.piece(), signal, this, &MentorStart::openPieceMaybeChanged);
    connect(&mentor.turns(), &engine::MentorTurns::activeEntryChanged, this, &MentorStart::activeEntryChanged);
    connect(&mentor.turns(), &engine::MentorTurns::isStreamingChanged, this, &MentorStart::turnOrReplayChanged);
    connect(&mentor.turns(), &engine::MentorTurns::replayingSessionIDChanged, this, &MentorStart::turnOrReplayChanged);
    connect(&mentor.sessionRoster(), &engine::MentorRoster::rosterChanged, this, &MentorStart::columnChanged);
    connect(&m_posts.writes(), &model::LibraryWrites::pieceRenamed, this, &MentorStart::pieceRenamed);
    connect(&m_posts.writes(), &model::LibraryWrites::piecesMoved, this, &MentorStart::piecesMoved);
    connect(&m_posts.writes(), &model::LibraryWrites::pieceTrashed, this, [this](const ::library::PieceFolder &folder) {
        // Its sessions never pass to a piece made later at its place.
        if (m_mentor)
            m_mentor->sessionRoster().pieces().trashed(folder);
    });
    connect(&m_posts.library(), &model::PostsLibrary::postsChanged, this, &MentorStart::followRecord);
    // Only the change to ready matters: before it pieceToFollow answers nothing, so a follow is
    // queued once the engine can take one.
    connect(&mentor.chatEngine(), &engine::MentorEngine::phaseChanged, this, [this] {
        if (m_mentor && m_mentor->chatEngine().phase().which() == engine::MentorPhase::Case::ready)
            followLater();
    });
    // Seeds the last piece and session so the first openPieceMaybeChanged compares against the
    // piece open now; with no seed every first change counts as another piece.
    m_lastPiece = openPlace();
    m_lastSession = m_posts.piece().session();
    // Provisioning may be absent. Each time it stops running the pass readiness is read again; a
    // runningChanged to running does nothing.
    if (provisioning)
        connect(provisioning, &profiles::ProvisioningModel::runningChanged, this, [this, provisioning] {
            if (provisioning->running() || !m_mentor)
                return;
            // The mentor outlives this; the read runs to its end either way.
            QCoro::Task<void> detached = [](QPointer<engine::MentorSessionModel> mentor) -> QCoro::Task<void> {
                if (mentor)
                    co_await mentor->refreshPassReadiness();
            }(m_mentor);
        });
}

MentorStart::~MentorStart() = default;

void MentorStart::setStartEngine(StartEngine start)
{
    m_startEngine = std::move(start);
}

void MentorStart::setBinaryPath(const std::optional<QString> &path)
{
    // An unchanged path reruns nothing; hidden panes pick a new path up through paneShown.
    if (path == m_binaryPath)
        return;
    m_binaryPath = path;
    for (Pane pane : {Pane::mentor, Pane::sessions})
        if (isShown(pane))
            run(pane);
}

void MentorStart::paneShown(Pane pane)
{
    // Marked shown before run, so followLater's queued check and the start see the pane as shown.
    m_shown[index(pane)] = true;
    // Back on screen (after another Home was chosen, say), the column
    // follows the open piece at once, not after the start's readiness read.
    if (pane == Pane::mentor)
        followLater();
    run(pane);
}

void MentorStart::paneHidden(Pane pane)
{
    m_shown[index(pane)] = false;
    // The bump alone stops a start under way: its next current() check fails and it returns
    // without startEnded.
    ++m_generation[index(pane)];
}

void MentorStart::run(Pane pane)
{
    // Say generation 3 is awaiting the engine when the pane is hidden (4) and shown again (5):
    // task 3 wakes, sees 5, returns; only task 5 emits startEnded.
    const quint64 generation = ++m_generation[index(pane)];
    QCoro::Task<void> detached = pane == Pane::mentor ? startMentorColumn(generation) : startSessionsPane(generation);
}

QCoro::Task<void> MentorStart::startMentorColumn(quint64 generation)
{
    const QPointer<MentorStart> self(this);
    // Taken before any await: a later setBinaryPath starts a run of its own, so this one keeps the
    // path it began with.
    const std::optional<QString> path = m_binaryPath;
    if (!m_mentor)
        co_return;
    if (path)
        m_mentor->chatEngine().setBinaryPath(path);
    // The readiness read runs even in a test run or with no engine path; only the engine start and
    // the follow depend on those.
    QCoro::Task<void> reading = m_mentor->refreshPassReadiness();
    co_await std::move(reading);
    if (!self || !current(Pane::mentor, generation) || !m_mentor)
        co_return;
    // In a test run, or with no engine found, the column ends its start right after the readiness
    // read.
    if (!m_testRun && path) {
        QCoro::Task<void> starting = m_startEngine();
        co_await std::move(starting);
        if (!self || !current(Pane::mentor, generation))
            co_return;
        QCoro::Task<void> following = followOpenPiece();
        co_await std::move(following);
        if (!self || !current(Pane::mentor, generation))
            co_return;
    }
    emit startEnded(Pane::mentor);
}

QCoro::Task<void> MentorStart::startSessionsPane(quint64 generation)
{
    const QPointer<MentorStart> self(this);
    // Without an engine path or a mentor the pane ends its start at once.
    if (m_binaryPath && m_mentor) {
        m_mentor->chatEngine().setBinaryPath(m_binaryPath);
        if (!m_testRun) {
            QCoro::Task<void> starting = m_startEngine();
            co_await std::move(starting);
            if (!self || !current(Pane::sessions, generation) || !m_mentor)
                co_return;
            // Resumes the first roster entry only when nothing is active or streaming and the
            // roster has an entry.
            if (!m_mentor->turns().activeEntry() && !m_mentor->turns().isStreaming()
                && !m_mentor->sessionRoster().entries().isEmpty()) {
                QCoro::Task<bool> resuming = m_mentor->turns().resume(m_mentor->sessionRoster().entries().first());
                co_await std::move(resuming);
                if (!self || !current(Pane::sessions, generation))
                    co_return;
            }
        }
    }
    emit startEnded(Pane::sessions);
}

std::optional<::library::Post> MentorStart::targetedPost(const model::PostsModel *posts)
{
    // The open piece itself, found by its folder: never another piece of
    // the same name.
    return posts ? posts->piece().openPost() : std::nullopt;
}

std::optional<QString> MentorStart::titleOf(const std::optional<::library::Post> &post)
{
    return post ? std::optional<QString>(post->title) : std::nullopt;
}

bool MentorStart::samePiece(const PiecePlace &a, const PiecePlace &b)
{
    return ::review::PieceRecord::samePiece(a, b);
}

std::optional<MentorStart::PiecePlace> MentorStart::openPlace() const
{
    // No open piece when there is no session or when the open post is not found by its folder.
    const model::EditorSession *session = m_posts.piece().session();
    if (!session || !targetedPost(&m_posts))
        return std::nullopt;
    return session->pieceFolder();
}

bool MentorStart::keptBeside(const PiecePlace &place) const
{
    // True only when the kept session is the active one and was kept at this very piece; a session
    // kept with no place is never beside.
    const std::optional<engine::SessionEntry> &active = m_mentor->turns().activeEntry();
    return m_kept && active && m_kept->sessionID == active->sessionID && m_kept->place
           && samePiece(*m_kept->place, place);
}

bool MentorStart::columnShowsActive() const
{
    // With a session active but no piece open, the column shows it; with a piece open, it must be
    // kept beside it or be the roster's session for it.
    if (!m_mentor || !m_mentor->turns().activeEntry())
        return false;
    const std::optional<PiecePlace> place = openPlace();
    if (!place)
        return true;
    return keptBeside(*place)
           || m_mentor->sessionRoster().sessionFor(place, openTitle()) == m_mentor->turns().activeEntry()->sessionID;
}

std::optional<QString> MentorStart::keptSession() const
{
    return m_kept ? std::optional<QString>(m_kept->sessionID) : std::nullopt;
}

void MentorStart::pickSession(std::optional<QString> sessionID, std::function<QCoro::Task<void>()> op)
{
    // known lists the roster's sessions at pick time: a pick without an ID (a new session) is
    // matched by the first active session not among them.
    Pick pick{++m_picks, std::move(sessionID), {}};
    if (m_mentor) {
        for (const engine::SessionEntry &entry : m_mentor->sessionRoster().entries())
            pick.known.append(entry.sessionID);
        // The session shown, picked again (its replay reloads it): kept now,
        // as the active session does not change.
        const std::optional<engine::SessionEntry> &active = m_mentor->turns().activeEntry();
        if (pick.sessionID && active && active->sessionID == *pick.sessionID) {
            m_kept = Kept{*pick.sessionID, openPlace()};
            emit columnChanged();
        }
    }
    const quint64 number = pick.number;
    // Each pick replaces the one before; the detached task below resets m_pick only if its number
    // still matches, so an older op ending late leaves a newer pick alone.
    m_pick = std::move(pick);
    QCoro::Task<void> detached = [](QPointer<MentorStart> self, quint64 number,
                                    std::function<QCoro::Task<void>()> op) -> QCoro::Task<void> {
        co_await op();
        // Refused or failed: nothing made later counts as this pick.
        if (self && self->m_pick && self->m_pick->number == number)
            self->m_pick.reset();
    }(this, number, std::move(op));
}

void MentorStart::activeEntryChanged()
{
    const std::optional<engine::SessionEntry> &active = m_mentor->turns().activeEntry();
    // A Pass reported again with the same createdAt keeps m_kept as it is (its place may have
    // moved since); a new createdAt pins it to the piece open now.
    if (active && active->sessionID == MentorSessionModel::passKey) {
        // A Pass or Blind Read begins on the open piece (it runs on nothing
        // else): its transcript stays beside that piece.
        if (active->createdAt != m_passBegun)
            m_kept = Kept{active->sessionID, openPlace()};
        m_passBegun = active->createdAt;
        m_passTitle = active->pieceTitle;
    } else if (active && m_pick
               && (m_pick->sessionID ? active->sessionID == *m_pick->sessionID
                                     : !m_pick->known.contains(active->sessionID))) {
        // The picked session turned active: it is kept beside the open piece and the pick is done.
        m_kept = Kept{active->sessionID, openPlace()};
        m_pick.reset();
    }
    emit columnChanged();
}

void MentorStart::dropKeptUnlessBeside(const PiecePlace &place)
{
    // A kept session stays when it was kept at this piece.
    if (!m_kept || (m_kept->place && samePiece(*m_kept->place, place)))
        return;
    const std::optional<engine::SessionEntry> &active = m_mentor ? m_mentor->turns().activeEntry() : std::nullopt;
    // It also stays while it is the Pass still streaming as the active session, so a return to the
    // Pass's piece before the Pass ends shows its verdict.
    const bool passRuns = m_mentor && m_kept->sessionID == MentorSessionModel::passKey && active
                          && active->sessionID == m_kept->sessionID && m_mentor->turns().isStreaming();
    // A piece opened while the Pass runs: the Pass's piece opened again
    // before it ends shows its verdict.
    if (!passRuns)
        m_kept.reset();
}

void MentorStart::openPieceMaybeChanged()
{
    if (const std::optional<PiecePlace> place = openPlace()) {
        // The open piece's own session followed its folder made again in
        // place (a restore, a sync): the same piece, in another folder.
        const model::EditorSession *session = m_posts.piece().session();
        // Made again: the same session object, a different folder identity, yet the same path (a
        // restore, a sync); the kept place then moves to the new folder.
        const bool madeAgain = m_lastPiece && m_lastSession && m_lastSession == session
                               && !samePiece(*m_lastPiece, *place)
                               && PostStore::samePlace(m_lastPiece->path(), place->path());
        if (madeAgain && m_kept && m_kept->place && samePiece(*m_kept->place, *m_lastPiece))
            m_kept->place = place;
        // For example, a rename keeps the identity and changes the path, so it is not another
        // piece but its record moves and it is retitled; a folder made again at the same path is
        // not another piece and moves nothing.
        const bool another = !m_lastPiece || !(madeAgain || samePiece(*m_lastPiece, *place));
        if (!another && m_mentor && !PostStore::samePlace(m_lastPiece->path(), place->path())) {
            // Its session followed it (a rename or move, here or by another
            // program): its sessions' record goes with it, and they take
            // the title it carries there.
            m_mentor->turns().pieceMoved(*m_lastPiece, *place);
            if (const std::optional<QString> title = PostStore::readTitleIn(place->path()))
                m_mentor->turns().retitlePiece(*place, *title, *title, false);
        }
        // The last piece and session are updated only while a piece is open; with none open they
        // keep the last one, yet the column still hears of a change.
        m_lastPiece = place;
        m_lastSession = m_posts.piece().session();
        if (another) {
            dropKeptUnlessBeside(*place);
            emit anotherPieceOpened();
        }
    }
    emit columnChanged();
    followLater();
}

void MentorStart::turnOrReplayChanged()
{
    // A Pass ended while another piece is open: its transcript is no
    // longer kept.
    if (m_mentor && !m_mentor->turns().isStreaming())
        if (const std::optional<PiecePlace> place = openPlace())
            dropKeptUnlessBeside(*place);
    emit columnChanged();
    followLater();
}

std::optional<std::pair<QString, MentorStart::PiecePlace>> MentorStart::pieceToFollow() const
{
    // Nothing is followed until the engine is ready and no turn streams or replay runs.
    if (!m_mentor || m_mentor->chatEngine().phase().which() != engine::MentorPhase::Case::ready
        || m_mentor->turns().isStreaming() || m_mentor->turns().replayingSessionID())
        return std::nullopt;
    const std::optional<PiecePlace> place = openPlace();
    const std::optional<QString> title = openTitle();
    // A session kept beside the open piece is never replaced by following.
    if (!place || !title || keptBeside(*place))
        return std::nullopt;
    const std::optional<QString> id = m_mentor->sessionRoster().sessionFor(place, title);
    const std::optional<engine::SessionEntry> &active = m_mentor->turns().activeEntry();
    // Nothing to do when the roster has no session for the piece or it is already active.
    if (!id || (active && active->sessionID == *id))
        return std::nullopt;
    return std::pair(*title, *place);
}

QCoro::Task<void> MentorStart::followOpenPiece()
{
    return [](QPointer<engine::MentorSessionModel> mentor,
              std::optional<std::pair<QString, PiecePlace>> piece) -> QCoro::Task<void> {
        if (mentor && piece)
            co_await mentor->turns().follow(piece->first, piece->second);
    }(m_mentor, pieceToFollow());
}

void MentorStart::followLater()
{
    // Queued: a replay's end is announced before its session is made
    // active, and a turn's before its rows are in.
    if (m_followQueued)
        return;
    // One queued follow covers any number of changes in the same turn of the event loop.
    m_followQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_followQueued = false;
            // Only a shown mentor column follows; hiding it drops the queued follow.
            if (isShown(Pane::mentor)) {
                QCoro::Task<void> detached = followOpenPiece();
            }
        },
        Qt::QueuedConnection);
}

void MentorStart::pieceRenamed(const model::RenamedPiece &renamed)
{
    if (!m_mentor)
        return;
    // A note naming a place the piece had goes where it went.
    m_mentor->turns().pieceMoved(renamed.from, renamed.to);
    // A piece that still carries the old title keeps the sessions of it
    // that have no record.
    bool byTitle = renamed.oldTitle != renamed.newTitle;
    // Title matching is given up when any other piece still carries the old title on disk, so its
    // sessions are not handed to the renamed piece.
    for (const ::library::PieceFolder &piece : byTitle ? piecesTitled(renamed.oldTitle) : QList<PiecePlace>())
        if (!samePiece(piece, renamed.from) && !samePiece(piece, renamed.to)
            && PostStore::readTitleIn(piece.path()) == renamed.oldTitle)
            byTitle = false;
    m_mentor->turns().retitlePiece(renamed.to, renamed.oldTitle, renamed.newTitle, byTitle);
    const std::optional<PiecePlace> &passPiece = m_mentor->turns().passPiece();
    // The Pass's title follows the rename when the Pass's piece is the renamed one, or, with no
    // Pass piece, when it was matched by title and carried the old title.
    if (passPiece ? samePiece(*passPiece, renamed.to) : byTitle && m_passTitle == renamed.oldTitle)
        m_passTitle = renamed.newTitle;
    emit columnChanged();
    followLater();
}

void MentorStart::piecesMoved(const QList<model::MovedPiece> &moved)
{
    if (!m_mentor)
        return;
    for (const model::MovedPiece &piece : moved)
        m_mentor->turns().pieceMoved(piece.from, piece.to);
    emit columnChanged();
    followLater();
}

void MentorStart::followRecord()
{
    const std::optional<QString> &home = m_posts.library().watchedHome();
    // followPieces answers whether the record changed; only then does the column hear of it.
    if (m_mentor && home && m_mentor->sessionRoster().followPieces(*home))
        emit columnChanged();
}

::review::ResearchNotes::SessionPieces MentorStart::sessionPieces(const QString &key) const
{
    if (!m_mentor)
        return std::nullopt;
    // The record is brought up to the watched Home first, so the lookups below read it as it is
    // now.
    if (const std::optional<QString> &home = m_posts.library().watchedHome())
        m_mentor->sessionRoster().followPieces(*home);
    const ::review::PieceRecord &record = m_mentor->sessionRoster().pieces();
    std::optional<QString> title;
    std::optional<PiecePlace> piece;
    // The Pass takes its title and piece from the Pass fields; any other key takes the title of
    // the first roster entry with that ID and the piece from the record.
    if (key == MentorSessionModel::passKey) {
        title = m_passTitle;
        piece = m_mentor->turns().passPiece();
    } else {
        for (const engine::SessionEntry &entry : m_mentor->sessionRoster().entries()) {
            if (entry.sessionID == key) {
                title = entry.pieceTitle;
                break;
            }
        }
        piece = record.pieceOf(key);
    }
    // Every earlier name of every recorded piece, paired with that piece's folder now.
    QList<::review::ResearchNotes::RenamedFolder> renamed;
    for (const ::review::RecordedPiece &recorded : record.pieces())
        for (const QString &left : recorded.renamedFrom)
            renamed.append({left, recorded.folder});
    ::review::ResearchNotes::SessionPieces pieces(
        title ? std::optional<QList<PiecePlace>>(piecesTitled(*title)) : std::nullopt, renamed);
    if (piece) {
        // Only while it is that folder: one found nowhere is asked about.
        const ::review::RecordedPiece *own = record.recordOf(*piece);
        const PiecePlace now = PiecePlace::at(piece->path());
        // The recorded place counts only if a folder with an identity stands at its path now and,
        // when the record has an identity, it is that same folder; otherwise no place is given.
        const bool there =
            now.identity() && (!piece->identity() || PiecePlace::isSameFolder(now.identity(), piece->identity()));
        pieces.recorded = {there ? std::optional<PiecePlace>(now) : std::nullopt,
                           own ? own->renamedFrom : QStringList()};
    }
    return pieces;
}

QList<::library::PieceFolder> MentorStart::piecesTitled(const QString &title) const
{
    const std::optional<QString> &home = m_posts.library().watchedHome();
    // Without a watched Home no piece is offered.
    if (!home)
        return {};
    QList<::library::PieceFolder> folders;
    for (const ::library::Post &post : m_posts.library().posts()) {
        if (post.title != title)
            continue;
        // Taken as it is now: the listing may still be of the Home before,
        // and a folder renamed away meanwhile is no place to offer.
        if (const std::optional<QString> folder = PostStore::pieceFolder(post, *home))
            if (::library::PieceFolder now = ::library::PieceFolder::at(*folder); now.identity())
                folders.append(std::move(now));
    }
    // The listing shows one piece of a folder name; the others are read.
    for (const QString &hidden : m_posts.library().hiddenDuplicates())
        if (PostStore::readTitleIn(hidden) == title)
            folders.append(::library::PieceFolder::at(hidden));
    // Listed pieces are kept only when their folder still has an identity; hidden duplicates are
    // matched by the title read on disk and added without that check.
    return folders;
}

} // namespace app
