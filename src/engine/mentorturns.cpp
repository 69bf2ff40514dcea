/*
 * Runs the mentor's chat turns and session commands against the engine, and keeps a transcript of
 * rows and streaming buffers per session key. New, resume, fork and prompt each check that the
 * engine is ready and no turn streams, await a request made through guardedCall, and then activate
 * the result through activateIfIdle, which checks again because a turn may have started during the
 * wait. handleNotification routes session/update chunks either into the streaming buffers of a
 * live turn or straight into rows while resume replays a session, and finishTurn turns the buffers
 * into rows. A follow of the open piece that arrives while a turn streams or a replay runs is
 * parked and later run by drainPendingScope. Passes run on a one-shot connection under
 * MentorSessionModel::passKey, and m_passWireID maps the engine's session id to that key.
 */
#include "engine/mentorturns.h"

#include "engine/guardedcall.h"
#include "engine/mentorengine.h"
#include "engine/mentorsessionmodel.h"
#include "foundation/notify.h"

#include <QPointer>

#include <utility>

namespace engine {

using namespace Qt::StringLiterals;

namespace {

// Each of these is handed to activateIfIdle, which appends it to the active session when a turn
// started while the engine was answering.
const QString kMidTurnSession = u"Session refused — the mentor is mid-turn."_s;
const QString kMidTurnResume = u"Resume refused — the mentor is mid-turn."_s;
const QString kMidTurnFork = u"Fork refused — the mentor is mid-turn."_s;

using Kind = SessionRow::NoticeKind;
using Phase = MentorPhase;

// The non-empty "sessionId" of a session/new or session/fork answer.
std::optional<QString> newSessionID(const std::optional<JSONValue> &answer)
{
    // A missing answer or one that is not an object gives no id, and an empty string also counts
    // as no id, so callers report that the engine gave nothing usable.
    if (!answer || !answer->isObject())
        return std::nullopt;
    std::optional<QString> id = answer->stringMember(u"sessionId"_s);
    if (!id || id->isEmpty())
        return std::nullopt;
    return id;
}

// session/load proves the engine knows the session by the first string of
// "sessionId" and "_meta"."hermes"."sessionProvenance"."acpSessionId".
bool loadAnswerKnowsSession(const std::optional<JSONValue> &answer)
{
    // A top-level "sessionId" wins whenever it is present, even when it is empty, and the nested
    // path is then never read. For example, {"sessionId":""} gives false, while an answer with
    // only _meta.hermes.sessionProvenance.acpSessionId set to "x" gives true.
    if (!answer || !answer->isObject())
        return false;
    std::optional<QString> id = answer->stringMember(u"sessionId"_s);
    if (!id) {
        // Each step is read only if the step before it resolved, so a missing level ends the walk
        // with id still unset.
        std::optional<JSONValue> level = answer->objectMember(u"_meta"_s);
        if (level)
            level = level->objectMember(u"hermes"_s);
        if (level)
            level = level->objectMember(u"sessionProvenance"_s);
        if (level)
            id = level->stringMember(u"acpSessionId"_s);
    }
    return id && !id->isEmpty();
}

// Params shared by session/new, session/load and session/fork: the working directory and an empty
// mcpServers array, plus sessionId only when one is given. session/new passes none.
JSONValue sessionParams(const QString &cwd, const std::optional<QString> &sessionID)
{
    JSONValue::Object params{{u"cwd"_s, cwd}, {u"mcpServers"_s, JSONValue::Array()}};
    if (sessionID)
        params.insert(u"sessionId"_s, *sessionID);
    return params;
}

// The text of a chunk update; empty when it has none.
QString chunkText(const JSONValue &update)
{
    // A missing content object or text member gives an empty string. The live path then adds
    // nothing to its buffer, while the replay path still appends a row with empty text.
    const std::optional<JSONValue> content = update.objectMember(u"content"_s);
    if (!content)
        return QString();
    return content->stringMember(u"text"_s).value_or(QString());
}

// A value that cannot be encoded gives an empty string rather than JSON, so the Raw row shows no
// detail.
QString compactJson(const JSONValue &value)
{
    if (!value.isEncodable())
        return QString();
    return QString::fromUtf8(value.toCompactJson());
}

} // namespace

MentorTurns::MentorTurns(MentorSessionModel &model, MentorRoster &roster, MentorEngine &engine)
    : m_model(model), m_roster(roster), m_engine(engine)
{}

void MentorTurns::dropStreaming()
{
    // Only transcripts that hold streamed text or thought are cleared, and only those emit
    // streamingChanged, once per key.
    for (auto it = m_transcripts.begin(); it != m_transcripts.end(); ++it) {
        if (it->streamingText.isEmpty() && it->streamingThought.isEmpty())
            continue;
        it->streamingText.clear();
        it->streamingThought.clear();
        emit streamingChanged(it.key());
    }
}

void MentorTurns::setStreaming(bool streaming)
{
    foundation::storeAndNotify(*this, m_isStreaming, streaming, &MentorTurns::isStreamingChanged);
}

void MentorTurns::setActiveEntry(const std::optional<SessionEntry> &entry)
{
    foundation::storeAndNotify(*this, m_activeEntry, entry, &MentorTurns::activeEntryChanged);
}

void MentorTurns::setReplayingSessionID(const std::optional<QString> &id)
{
    foundation::storeAndNotify(*this, m_replayingSessionID, id, &MentorTurns::replayingSessionIDChanged);
}

void MentorTurns::setLastPrompt(const std::optional<QString> &prompt)
{
    foundation::storeAndNotify(*this, m_lastPrompt, prompt, &MentorTurns::lastPromptChanged);
}

void MentorTurns::setPassWireID(const std::optional<QString> &id)
{
    foundation::storeAndNotify(*this, m_passWireID, id, &MentorTurns::passWireIDChanged);
}

void MentorTurns::setPassCancelRequested(bool requested)
{
    foundation::storeAndNotify(*this, m_passCancelRequested, requested, &MentorTurns::passCancelRequestedChanged);
}

void MentorTurns::setPendingScope(const MentorPendingScope &scope)
{
    // Unlike the setters above, which go through storeAndNotify, this one assigns and emits
    // pendingScopeChanged on every call.
    m_pendingScope = scope;
    emit pendingScopeChanged();
}

const MentorTranscript *MentorTurns::transcript(const QString &key) const
{
    const auto it = m_transcripts.constFind(key);
    // The pointer refers into the hash. An insert made by transcriptFor or resetTranscript can
    // rehash and leave it dangling, so do not keep it across such calls.
    return it == m_transcripts.cend() ? nullptr : &*it;
}

const MentorTranscript *MentorTurns::activeTranscript() const
{
    // Null when no session is active, or when the active session has no transcript yet.
    return m_activeEntry ? transcript(m_activeEntry->sessionID) : nullptr;
}

MentorTranscript &MentorTurns::transcriptFor(const QString &key)
{
    // Makes an empty transcript on first use and emits transcriptReset for it, so views learn of
    // the key before any rowsAppended for it.
    auto it = m_transcripts.find(key);
    if (it == m_transcripts.end()) {
        it = m_transcripts.insert(key, MentorTranscript());
        emit transcriptReset(key);
    }
    return *it;
}

void MentorTurns::resetTranscript(const QString &key)
{
    // insert replaces the whole transcript, rows and streaming buffers alike. The reset signal is
    // emitted whether or not the key existed.
    m_transcripts.insert(key, MentorTranscript());
    emit transcriptReset(key);
}

void MentorTurns::appendRow(SessionRow::Content content, const std::optional<QString> &key)
{
    // With no key the content is discarded. Otherwise the signal names the one new row: with 3
    // rows already present it emits (key, 3, 1).
    if (!key)
        return;
    QList<SessionRow> &rows = transcriptFor(*key).rows;
    rows.append(SessionRow::make(std::move(content)));
    emit rowsAppended(*key, rows.size() - 1, 1);
}

void MentorTurns::appendToActive(SessionRow::Content content)
{
    // With no active session, notices sent here, refusals among them, are discarded.
    if (m_activeEntry)
        appendRow(std::move(content), m_activeEntry->sessionID);
}

QCoro::Task<void> MentorTurns::follow(std::optional<QString> pieceTitle, std::optional<library::PieceFolder> piece)
{
    // Outside the ready phase the follow is dropped, not parked.
    if (m_engine.phase().which() != Phase::Case::ready)
        co_return;
    // While a turn streams or a session replays, the follow is parked, and each later call
    // overwrites the one parked before it. drainPendingScope runs it when the turn or replay ends.
    if (m_isStreaming || m_replayingSessionID) {
        setPendingScope({true, pieceTitle, piece});
        co_return;
    }
    // A follow that runs now discards any parked one.
    setPendingScope({});
    // A piece with no session leaves the active one as it is: what the
    // column shows beside it is the column's to decide.
    const std::optional<QString> id = m_roster.sessionFor(piece, pieceTitle);
    if (!id || (m_activeEntry && m_activeEntry->sessionID == *id))
        co_return;
    // Looks the id up among the roster's entries. An id with no entry leaves the active session as
    // it is.
    for (const SessionEntry &entry : m_roster.entries()) {
        if (entry.sessionID == *id) {
            const SessionEntry found = entry;
            co_await resume(found);
            co_return;
        }
    }
}

void MentorTurns::drainPendingScope()
{
    // Does nothing unless a follow is parked.
    if (!m_pendingScope.pending)
        return;
    const std::optional<QString> title = m_pendingScope.pieceTitle;
    const std::optional<library::PieceFolder> piece = m_pendingScope.piece;
    // The scope is copied and cleared before the follow is scheduled. The follow runs later
    // through m_model.later, which hands in the model instead of capturing this, and its task is
    // dropped without being awaited.
    setPendingScope({});
    m_model.later(
        [title, piece](MentorSessionModel &model) { QCoro::Task<void> detached = model.turns().follow(title, piece); });
}

void MentorTurns::activate(const SessionEntry &entry)
{
    // Unlike activateIfIdle, this resets the transcript and activates the entry without checking
    // for a streaming turn.
    resetTranscript(entry.sessionID);
    setActiveEntry(entry);
    m_engine.setPhase(Phase::ready());
}

void MentorTurns::retitlePiece(const std::optional<library::PieceFolder> &folder, const QString &from,
                               const QString &to, bool byTitle)
{
    // An entry with a recorded folder matches by samePiece alone, whatever its title. An entry
    // without one matches by title only when byTitle is set. With folder none and byTitle true,
    // only unrecorded entries titled `from` change.
    const auto ofPiece = [&](const std::optional<library::PieceFolder> &recorded, const std::optional<QString> &title) {
        if (recorded)
            return folder && review::PieceRecord::samePiece(*recorded, *folder);
        return byTitle && title == from;
    };
    // The Pass's folder lives in m_passPiece, not in the roster's records.
    const auto recordOf = [this](const QString &sessionID) {
        return sessionID == MentorSessionModel::passKey ? m_passPiece : m_roster.pieces().pieceOf(sessionID);
    };
    QList<SessionEntry> entries = m_roster.entries();
    bool retitled = false;
    for (SessionEntry &entry : entries) {
        // Entries already titled `to` are skipped, so the roster is set and saved only when at
        // least one entry really changed.
        if (entry.pieceTitle != to && ofPiece(recordOf(entry.sessionID), entry.pieceTitle)) {
            entry.pieceTitle = to;
            retitled = true;
        }
    }
    if (retitled) {
        m_roster.setEntries(entries);
        MentorRoster::save(entries, m_roster.directory());
    }
    // The active entry is a separate copy and is retitled on its own. This also reaches the Pass
    // entry, which runPass never adds to the roster.
    if (m_activeEntry && m_activeEntry->pieceTitle != to
        && ofPiece(recordOf(m_activeEntry->sessionID), m_activeEntry->pieceTitle)) {
        SessionEntry active = *m_activeEntry;
        active.pieceTitle = to;
        setActiveEntry(active);
    }
    // Sessions still waiting on session/new match by their own folder and title, so createSession
    // records them under the new title.
    for (Making &making : m_making)
        if (ofPiece(making.piece, making.pieceTitle))
            making.pieceTitle = to;
}

void MentorTurns::pieceMoved(const library::PieceFolder &from, const library::PieceFolder &to)
{
    // The roster's records move first, then the pending makings and the Pass's folder.
    m_roster.pieces().moved(from, to);
    const auto follows = [&](std::optional<library::PieceFolder> &piece) {
        if (piece && review::PieceRecord::samePiece(*piece, from))
            piece = library::PieceFolder(to.path(), to.identity() ? to.identity() : piece->identity());
    };
    for (Making &making : m_making)
        follows(making.piece);
    follows(m_passPiece);
}

bool MentorTurns::activateIfIdle(const SessionEntry &entry, bool reset, const QString &refusal)
{
    // Checked again after an engine answer, since a turn may have begun during the wait. In that
    // case the refusal goes to the active session and the entry is not activated.
    if (m_isStreaming) {
        appendToActive(SessionRow::notice(refusal, Kind::refused));
        return false;
    }
    // resume passes false: its transcript was reset before the load and filled by the replay.
    if (reset)
        resetTranscript(entry.sessionID);
    setActiveEntry(entry);
    m_engine.setPhase(Phase::ready());
    return true;
}

QCoro::Task<std::optional<SessionEntry>> MentorTurns::newSession(QString name, std::optional<QString> pieceTitle,
                                                                 std::optional<library::PieceFolder> piece)
{
    // Adds the ready-phase and chat-connection checks in front of createSession. If either fails
    // it returns nothing, with no notice.
    if (m_engine.phase().which() != Phase::Case::ready || !m_engine.host().chat())
        co_return std::nullopt;
    co_return co_await createSession(std::move(name), std::move(pieceTitle), std::move(piece));
}

QCoro::Task<std::optional<SessionEntry>> MentorTurns::createSession(QString name, std::optional<QString> pieceTitle,
                                                                    std::optional<library::PieceFolder> piece)
{
    // The refusal lands on whichever session is active.
    if (m_isStreaming) {
        appendToActive(SessionRow::notice(kMidTurnSession, Kind::refused));
        co_return std::nullopt;
    }
    const std::shared_ptr<EngineTransport> chat = m_engine.host().chat();
    if (!chat)
        co_return std::nullopt;
    // The model is watched through a QPointer that guardedCall receives. An empty result from the
    // wait ends the coroutine with no further state touched.
    const QPointer<MentorSessionModel> self(&m_model);
    // A retitle or move while the engine answers changes what it is made for.
    const quint64 number = ++m_makings;
    // number comes from a counter that only grows, so this call's Making can be found again after
    // the wait even if others were added or removed meanwhile.
    m_making.append({number, std::move(pieceTitle), std::move(piece)});
    auto calling = guardedCall(self, [&] {
        return chat->request(u"session/new"_s, sessionParams(m_model.cwdProvider()(), std::nullopt),
                             MentorSessionModel::sessionNewTimeout);
    });
    const std::optional<CallResult<std::optional<JSONValue>>> answered = co_await std::move(calling);
    if (!answered)
        co_return std::nullopt;
    Making made;
    // Takes this call's Making out of the list, along with any title or folder that retitlePiece
    // or pieceMoved changed meanwhile. If it is not found, `made` stays default, with no title or
    // folder.
    for (qsizetype i = 0; i < m_making.size(); ++i)
        if (m_making.at(i).number == number)
            made = m_making.takeAt(i);
    pieceTitle = made.pieceTitle;
    if (answered->failure) {
        appendToActive(SessionRow::notice(u"Session refused — "_s + *answered->failure, Kind::refused));
        co_return std::nullopt;
    }
    const std::optional<QString> id = newSessionID(answered->answer);
    if (!id) {
        appendToActive(SessionRow::notice(u"Session refused — the engine returned no id."_s, Kind::refused));
        co_return std::nullopt;
    }
    // The entry takes the given name, the title as it is after the wait, and the current UTC time.
    const SessionEntry entry{*id, name, pieceTitle, QDateTime::currentDateTimeUtc()};
    // If a turn started meanwhile, nothing is recorded in the roster and no entry is returned.
    if (!activateIfIdle(entry, true, kMidTurnSession))
        co_return std::nullopt;
    // Recorded first: the roster's change shows it beside its piece.
    if (made.piece)
        m_roster.pieces().add(entry.sessionID, *made.piece);
    // The new entry goes to the front of the roster.
    m_roster.prepend(entry);
    co_return entry;
}

QCoro::Task<bool> MentorTurns::resume(SessionEntry entry)
{
    const std::shared_ptr<EngineTransport> chat = m_engine.host().chat();
    if (m_engine.phase().which() != Phase::Case::ready || !chat)
        co_return false;
    if (m_isStreaming) {
        appendToActive(SessionRow::notice(kMidTurnResume, Kind::refused));
        co_return false;
    }
    // Only one replay runs at a time: m_replayingSessionID blocks a second resume until the load
    // answers.
    if (m_replayingSessionID) {
        appendToActive(SessionRow::notice(u"Resume refused — another session is loading."_s, Kind::refused));
        co_return false;
    }
    const QPointer<MentorSessionModel> self(&m_model);
    // The transcript is emptied and the session marked replaying before session/load is sent. The
    // updates the engine sends during the load then reach handleNotification's replay path and
    // become rows.
    resetTranscript(entry.sessionID);
    setReplayingSessionID(entry.sessionID);
    auto calling = guardedCall(self, [&] {
        return chat->request(u"session/load"_s, sessionParams(m_model.cwdProvider()(), entry.sessionID),
                             MentorSessionModel::sessionLoadTimeout);
    });
    const std::optional<CallResult<std::optional<JSONValue>>> answered = co_await std::move(calling);
    if (!answered)
        co_return false;
    // The replay ends when the answer arrives, failed or not, and a follow parked during it is
    // then scheduled.
    setReplayingSessionID(std::nullopt);
    drainPendingScope();
    if (answered->failure) {
        appendRow(SessionRow::notice(u"Resume failed — "_s + *answered->failure, Kind::failed), entry.sessionID);
        co_return false;
    }
    // A successful load whose answer does not name the session counts as unknown; the notice
    // quotes the entry's name.
    if (!loadAnswerKnowsSession(answered->answer)) {
        appendRow(SessionRow::notice(u"The engine does not know “"_s + entry.name
                                         + u"” — its history is no longer on the engine."_s,
                                     Kind::refused),
                  entry.sessionID);
        co_return false;
    }
    // The roster's entry as it is now: a retitle during the replay changed it.
    for (const SessionEntry &now : m_roster.entries())
        if (now.sessionID == entry.sessionID)
            co_return activateIfIdle(now, false, kMidTurnResume);
    // Reached only when the session has left the roster; the entry is then activated as it was
    // passed in.
    co_return activateIfIdle(entry, false, kMidTurnResume);
}

QCoro::Task<std::optional<SessionEntry>> MentorTurns::startBrainstorm(std::optional<QString> pieceTitle,
                                                                      std::optional<library::PieceFolder> piece)
{
    // The model may be destroyed while newSession waits, so it is checked before the kickoff is
    // sent.
    const QPointer<MentorSessionModel> self(&m_model);
    const std::optional<SessionEntry> entry =
        co_await newSession(u"Brainstorm"_s, std::move(pieceTitle), std::move(piece));
    if (!self || !entry)
        co_return std::nullopt;
    // The label makes the transcript show a "Brainstorm" notice in place of the kickoff text,
    // which the engine still receives.
    co_await send(MentorSessionModel::brainstormKickoff, u"Brainstorm"_s);
    co_return entry;
}

QCoro::Task<TurnOutcome> MentorTurns::send(QString text, std::optional<QString> label)
{
    // Whitespace-only text, a non-ready engine, a streaming turn or no active session each fail
    // with no row appended.
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || m_engine.phase().which() != Phase::Case::ready || m_isStreaming || !m_activeEntry)
        co_return TurnOutcome::failed();
    if (m_activeEntry->sessionID == MentorSessionModel::passKey) {
        appendRow(
            SessionRow::notice(u"Pick or start a session to chat — the pass transcript is read-only."_s, Kind::refused),
            MentorSessionModel::passKey);
        co_return TurnOutcome::failed();
    }
    const std::shared_ptr<EngineTransport> chat = m_engine.host().chat();
    if (!chat)
        co_return TurnOutcome::failed();
    const QPointer<MentorSessionModel> self(&m_model);
    setStreaming(true);
    // A label shows a plain notice in place of the user's text, while the engine still gets the
    // trimmed text. compact sends "/compress" shown as "Compact…".
    SessionRow::Content row = label ? SessionRow::notice(*label, Kind::plain)
                                    : SessionRow::text(trimmed, SessionRow::Speaker::user, Kind::plain);
    // For chat sessions the engine's session id and the transcript key are the same. Only Passes
    // differ.
    const QString id = m_activeEntry->sessionID;
    const TurnOutcome outcome = co_await prompt(*chat, id, id, trimmed, std::move(row));
    if (!self)
        co_return outcome;
    // prompt's finishTurn has already cleared streaming. Here a restart requested during the turn
    // runs, and then any parked follow.
    setStreaming(false);
    m_engine.runPendingRestart();
    drainPendingScope();
    co_return outcome;
}

QCoro::Task<std::optional<SessionEntry>> MentorTurns::fork()
{
    const std::shared_ptr<EngineTransport> chat = m_engine.host().chat();
    // Every refusal here is silent, with no notice appended.
    if (m_engine.phase().which() != Phase::Case::ready || !chat || !m_activeEntry || m_isStreaming)
        co_return std::nullopt;
    const QPointer<MentorSessionModel> self(&m_model);
    // Copied because the active entry can change during the wait, and notices go to the source's
    // transcript.
    const SessionEntry source = *m_activeEntry;
    auto calling = guardedCall(self, [&] {
        return chat->request(u"session/fork"_s, sessionParams(m_model.cwdProvider()(), source.sessionID),
                             MentorSessionModel::sessionForkTimeout);
    });
    const std::optional<CallResult<std::optional<JSONValue>>> answered = co_await std::move(calling);
    if (!answered)
        co_return std::nullopt;
    if (answered->failure) {
        appendRow(SessionRow::notice(u"Fork failed — "_s + *answered->failure, Kind::failed), source.sessionID);
        co_return std::nullopt;
    }
    const std::optional<QString> id = newSessionID(answered->answer);
    if (!id) {
        appendRow(SessionRow::notice(u"Fork refused — the engine returned no new session."_s, Kind::refused),
                  source.sessionID);
        co_return std::nullopt;
    }
    // The source as it is now: a retitle or move while the engine answered
    // changed its title and its piece.
    std::optional<QString> title = source.pieceTitle;
    // Uses the roster's current title. If the source is no longer in the roster, the copied title
    // stays.
    for (const SessionEntry &now : m_roster.entries())
        if (now.sessionID == source.sessionID)
            title = now.pieceTitle;
    // A source named "Draft" gives a fork named "Draft (fork)".
    const SessionEntry entry{*id, source.name + u" (fork)"_s, title, QDateTime::currentDateTimeUtc()};
    if (!activateIfIdle(entry, true, kMidTurnFork))
        co_return std::nullopt;
    // The fork takes the source's recorded folder, read after the wait so that a move made
    // meanwhile is included.
    if (const std::optional<library::PieceFolder> piece = m_roster.pieces().pieceOf(source.sessionID))
        m_roster.pieces().add(entry.sessionID, *piece);
    m_roster.prepend(entry);
    co_return entry;
}

QCoro::Task<void> MentorTurns::compact()
{
    // Sends "/compress" as a labelled turn through send, which makes the same checks again.
    if (m_engine.phase().which() != Phase::Case::ready || m_isStreaming || !m_activeEntry)
        co_return;
    co_await send(u"/compress"_s, u"Compact…"_s);
}

void MentorTurns::cancelTurn()
{
    // Nothing happens without a streaming turn and an active session.
    if (!m_isStreaming || !m_activeEntry)
        return;
    if (m_activeEntry->sessionID == MentorSessionModel::passKey) {
        // For a Pass the request is recorded first, so openPassSession can stop before prompting
        // if the engine's id is not known yet. Once it is known, session/cancel goes over the
        // one-shot connection with that id, not with passKey.
        setPassCancelRequested(true);
        if (m_passWireID && m_engine.host().oneShot())
            m_engine.host().oneShot()->notify(u"session/cancel"_s,
                                              JSONValue(JSONValue::Object{{u"sessionId"_s, *m_passWireID}}));
        return;
    }
    // A notification only. The turn ends when session/prompt answers, and prompt derives the
    // outcome from that answer.
    if (const std::shared_ptr<EngineTransport> chat = m_engine.host().chat())
        chat->notify(u"session/cancel"_s, JSONValue(JSONValue::Object{{u"sessionId"_s, m_activeEntry->sessionID}}));
}

void MentorTurns::handleNotification(const QString &method, const std::optional<JSONValue> &params)
{
    // Only session/update with a non-empty object as params is handled. Every other method is
    // ignored.
    if (method != u"session/update"_s || !params || !params->isObject() || params->toObject().isEmpty())
        return;
    const std::optional<QString> sessionID = params->stringMember(u"sessionId"_s);
    const std::optional<JSONValue> update = params->objectMember(u"update"_s);
    if (!sessionID || !update)
        return;
    // Updates for the Pass's engine id are filed under passKey.
    const QString key = m_passWireID && *m_passWireID == *sessionID ? MentorSessionModel::passKey : *sessionID;
    const auto it = m_transcripts.find(key);
    // Updates for a session with no transcript are dropped. Transcripts are created only by
    // resetTranscript and transcriptFor.
    if (it == m_transcripts.end())
        return;
    const QString kind = update->stringMember(u"sessionUpdate"_s).value_or(u"unknown"_s);
    const bool replay = m_replayingSessionID == key;

    // Live chunks build up in the buffer and emit streamingChanged. Replayed chunks each become a
    // row, so a reply replayed in three chunks yields three rows.
    if (kind == u"agent_message_chunk") {
        if (replay) {
            appendRow(SessionRow::agentReply(chunkText(*update)), key);
        } else {
            it->streamingText += chunkText(*update);
            emit streamingChanged(key);
        }
    } else if (kind == u"agent_thought_chunk") {
        if (replay) {
            appendRow(SessionRow::Thought{chunkText(*update)}, key);
        } else {
            it->streamingThought += chunkText(*update);
            emit streamingChanged(key);
        }
    } else if (kind == u"user_message_chunk") {
        // Live user chunks are ignored, since prompt has already appended the prompt row.
        if (!replay)
            return;
        const QString text = chunkText(*update);
        // Replayed user text that starts with that prefix becomes a kickoff notice. All other
        // replayed user text becomes a user row.
        appendRow(text.startsWith(u"Pass Pass "_s) ? SessionRow::notice(text, Kind::kickoff)
                                                   : SessionRow::text(text, SessionRow::Speaker::user, Kind::plain),
                  key);
    } else if (kind == u"tool_call") {
        handleToolCall(*update, key);
    } else {
        // Any other kind, a missing one recorded as "unknown" included, becomes a Raw row holding
        // the update as compact JSON.
        appendRow(SessionRow::Raw{kind, compactJson(*update)}, key);
    }
}

void MentorTurns::handleToolCall(const JSONValue &update, const QString &key)
{
    // Falls back to "tool call" when the update carries no title.
    const QString title = update.stringMember(u"title"_s).value_or(u"tool call"_s);
    const std::optional<JSONValue> rawInput = update.member(u"rawInput"_s);

    QList<review::ResearchCandidate> candidates;
    // Candidates are parsed only when rawInput is an object with an array under "notes", and they
    // take precedence over a fix card.
    if (rawInput && rawInput->isObject()) {
        const std::optional<JSONValue> notes = rawInput->member(u"notes"_s);
        if (notes && notes->isArray())
            candidates = review::ToolPayloads::transcriptResearchCandidates(*rawInput);
    }
    // Each candidate is set to pending whatever the payload said, and one signal covers the whole
    // range: 2 candidates added to 5 rows emit (key, 5, 2).
    if (!candidates.isEmpty()) {
        QList<SessionRow> &rows = transcriptFor(key).rows;
        const qsizetype first = rows.size();
        for (review::ResearchCandidate &candidate : candidates) {
            candidate.disposition = review::ResearchCandidate::Disposition::pending();
            rows.append(SessionRow::make(std::move(candidate)));
        }
        emit rowsAppended(key, first, rows.size() - first);
        return;
    }
    // Otherwise a fix card if the input yields one. Failing that, a Raw row with the title and the
    // input as JSON, or "{}" when there is no input.
    if (rawInput) {
        if (std::optional<review::FixCard> card = review::ToolPayloads::transcriptFixCard(*rawInput)) {
            appendRow(std::move(*card), key);
            return;
        }
    }
    appendRow(SessionRow::Raw{title, rawInput ? compactJson(*rawInput) : u"{}"_s}, key);
}

void MentorTurns::setDisposition(const QUuid &rowID, const review::ResearchCandidate::Disposition &disposition)
{
    // Only the active transcript is searched, so a row id from another transcript is ignored.
    if (!m_activeEntry)
        return;
    const QString key = m_activeEntry->sessionID;
    const auto it = m_transcripts.find(key);
    if (it == m_transcripts.end())
        return;
    QList<SessionRow> &rows = it->rows;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        // Matches by row id. A matching row that is not a research candidate is left as it is, and
        // the search stops there.
        if (rows.at(i).id != rowID)
            continue;
        auto *candidate = std::get_if<review::ResearchCandidate>(&rows[i].content);
        if (!candidate)
            return;
        candidate->disposition = disposition;
        emit rowChanged(key, i);
        return;
    }
}

QCoro::Task<TurnOutcome> MentorTurns::prompt(EngineTransport &connection, QString engineSessionID, QString key,
                                             QString promptText, SessionRow::Content promptRow)
{
    const QPointer<MentorSessionModel> self(&m_model);
    // Records the prompt, appends its row and marks streaming before the request goes out, so
    // other commands are refused while it is outstanding.
    setLastPrompt(promptText);
    appendRow(std::move(promptRow), key);
    setStreaming(true);

    // The prompt goes out as one text block.
    const JSONValue params(JSONValue::Object{
        {u"sessionId"_s, engineSessionID},
        {u"prompt"_s, JSONValue::Array{JSONValue::Object{{u"type"_s, u"text"_s}, {u"text"_s, promptText}}}},
    });
    auto calling = guardedCall(
        self, [&] { return connection.request(u"session/prompt"_s, params, MentorSessionModel::promptTimeout); });
    const std::optional<CallResult<std::optional<JSONValue>>> answered = co_await std::move(calling);
    if (!answered)
        co_return TurnOutcome::failed();
    const std::optional<QString> &failure = answered->failure;
    const std::optional<JSONValue> &answer = answered->answer;

    TurnOutcome outcome = TurnOutcome::failed();
    // On failure the outcome stays failed. The connection-lost row is skipped when the engine has
    // crashed.
    if (failure) {
        // A crash notice already tells the writer.
        if (m_engine.phase().which() != Phase::Case::crashed)
            appendRow(
                SessionRow::text(u"connection lost — "_s + *failure, SessionRow::Speaker::agent, Kind::connectionLost),
                key);
    } else if (const std::optional<QString> stop =
                   answer && answer->isObject() ? answer->stringMember(u"stopReason"_s) : std::nullopt;
               stop && !stop->isEmpty()) {
        // "refusal" adds a row and ends with that reason, "cancelled" maps to cancelled, and any
        // other non-empty reason ends with itself. A missing or empty stopReason leaves the
        // outcome failed even without a failure.
        if (*stop == u"refusal") {
            appendRow(SessionRow::text(u"(refused the prompt)"_s, SessionRow::Speaker::agent, Kind::refused), key);
            outcome = TurnOutcome::ended(*stop);
        } else if (*stop == u"cancelled") {
            outcome = TurnOutcome::cancelled();
        } else {
            outcome = TurnOutcome::ended(*stop);
        }
    }
    // Runs on every path once an answer has come, failures included, so text streamed before a
    // failure is kept as rows.
    finishTurn(key);
    co_return outcome;
}

void MentorTurns::finishTurn(const QString &key)
{
    const auto it = m_transcripts.find(key);
    if (it != m_transcripts.end()) {
        // Both buffers are emptied before the rows are appended. The thought row comes before the
        // reply row, and streamingChanged fires only if something was flushed.
        const QString thought = std::exchange(it->streamingThought, QString());
        const QString text = std::exchange(it->streamingText, QString());
        if (!thought.isEmpty())
            appendRow(SessionRow::Thought{thought}, key);
        if (!text.isEmpty())
            appendRow(SessionRow::agentReply(text), key);
        if (!thought.isEmpty() || !text.isEmpty())
            emit streamingChanged(key);
    }
    // Streaming is cleared even when the key has no transcript.
    setStreaming(false);
}

QCoro::Task<TurnOutcome> MentorTurns::runPass(QString profile, QString label, QString promptText, QString pieceTitle,
                                              std::optional<library::PieceFolder> piece)
{
    // Refused while a one-shot connection exists, which allows one Pass at a time, or when no
    // engine binary path is set.
    if (m_engine.phase().which() != Phase::Case::ready || m_isStreaming || m_engine.host().oneShot()
        || !m_engine.host().binaryPath)
        co_return TurnOutcome::failed();
    const QPointer<MentorSessionModel> self(&m_model);
    // The folder is kept here so that retitlePiece and pieceMoved can follow it.
    m_passPiece = std::move(piece);
    resetTranscript(MentorSessionModel::passKey);
    // The Pass shows as the active entry: label "Blind Read" with title "Chapter 3" gives the name
    // "Blind Read · Chapter 3".
    setActiveEntry(SessionEntry{MentorSessionModel::passKey, label + u" · "_s + pieceTitle, pieceTitle,
                                QDateTime::currentDateTimeUtc()});
    setStreaming(true);

    // startOneShot gets a callback that runs openPassSession on the new connection. If the model
    // is gone, the callback returns a task that fails at once.
    auto running = guardedCall(self, [&] {
        return m_engine.host().startOneShot(
            profile, [self, label, promptText](EngineTransport &connection) -> QCoro::Task<TurnOutcome> {
                if (!self)
                    return []() -> QCoro::Task<TurnOutcome> { co_return TurnOutcome::failed(); }();
                return self->turns().openPassSession(connection, label, promptText);
            });
    });
    const std::optional<CallResult<TurnOutcome>> ran = co_await std::move(running);
    if (!ran)
        co_return TurnOutcome::failed();
    TurnOutcome outcome = ran->answer;
    // A failure reported by the run overrides whatever outcome came back.
    if (ran->failure) {
        appendRow(SessionRow::notice(label + u" failed — "_s + *ran->failure, Kind::failed),
                  MentorSessionModel::passKey);
        outcome = TurnOutcome::failed();
    }
    // Pass state is cleared after each run, so a later cancel sends nothing and the next Pass
    // starts uncancelled.
    setPassWireID(std::nullopt);
    setPassCancelRequested(false);
    setStreaming(false);
    m_engine.runPendingRestart();
    drainPendingScope();
    co_return outcome;
}

QCoro::Task<TurnOutcome> MentorTurns::openPassSession(EngineTransport &connection, QString label, QString promptText)
{
    const QPointer<MentorSessionModel> self(&m_model);
    // A fresh engine session on the one-shot connection. Its errors land in the Pass transcript.
    auto calling = guardedCall(self, [&] {
        return connection.request(u"session/new"_s, sessionParams(m_model.cwdProvider()(), std::nullopt),
                                  MentorSessionModel::sessionNewTimeout);
    });
    const std::optional<CallResult<std::optional<JSONValue>>> answered = co_await std::move(calling);
    if (!answered)
        co_return TurnOutcome::failed();
    if (answered->failure) {
        appendRow(SessionRow::notice(label + u" failed — "_s + *answered->failure, Kind::failed),
                  MentorSessionModel::passKey);
        co_return TurnOutcome::failed();
    }
    const std::optional<QString> id = newSessionID(answered->answer);
    if (!id) {
        appendRow(SessionRow::notice(label + u" failed — the engine refused a session."_s, Kind::failed),
                  MentorSessionModel::passKey);
        co_return TurnOutcome::failed();
    }
    // Set before the cancel check, so from here handleNotification routes the Pass's updates and
    // cancelTurn can notify the engine.
    setPassWireID(*id);
    // A cancel that arrived while session/new was pending stops the Pass here, before any prompt
    // is sent.
    if (m_passCancelRequested) {
        appendRow(SessionRow::notice(label + u" cancelled."_s, Kind::plain), MentorSessionModel::passKey);
        co_return TurnOutcome::cancelled();
    }
    // The engine gets the wire id while rows go under passKey. The transcript shows the label as a
    // notice in place of the prompt text.
    co_return co_await prompt(connection, *id, MentorSessionModel::passKey, promptText,
                              SessionRow::notice(label, Kind::plain));
}

QCoro::Task<TurnOutcome> MentorTurns::runBlindRead(QString promptText, QString pieceTitle, QString abLine,
                                                   std::optional<library::PieceFolder> piece)
{
    const QPointer<MentorSessionModel> self(&m_model);
    const TurnOutcome outcome = co_await runPass(EngineHost::chatProfile, u"Blind Read"_s, std::move(promptText),
                                                 std::move(pieceTitle), std::move(piece));
    // The A/B line is added only when the model still exists and the run ended without a refusal.
    // Cancelled and failed runs get none.
    if (self && outcome.which == TurnOutcome::Case::ended && outcome.stopReason != u"refusal")
        appendRow(SessionRow::notice(abLine, Kind::plain), MentorSessionModel::passKey);
    co_return outcome;
}

} // namespace engine
