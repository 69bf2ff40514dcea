#pragma once
// The mentor's turns and transcripts: the session shown, the transcript of
// every session and of the Passes, the one turn that may run at a time, the
// session commands that change what is shown, and the follow of the open
// piece deferred while a turn streams or a replay runs. Owned by
// MentorSessionModel, which hands it out; the roster and the engine
// lifecycle are reached through the references it is given.

#include "engine/enginetransport.h"
#include "engine/mentorroster.h"
#include "engine/sessionrow.h"
#include "library/piecefolder.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>
#include <optional>

namespace engine {

class MentorSessionModel;
class MentorEngine;

// How a prompt turn ended.
struct TurnOutcome {
    enum class Case { ended, cancelled, failed };
    Case which = Case::failed;
    QString stopReason; // ended only

    static TurnOutcome ended(QString stopReason) { return {Case::ended, std::move(stopReason)}; }
    static TurnOutcome cancelled() { return {Case::cancelled, {}}; }
    static TurnOutcome failed() { return {Case::failed, {}}; }
    bool operator==(const TurnOutcome &) const = default;
};

struct MentorTranscript {
    QList<SessionRow> rows;
    QString streamingText;    // the reply arriving in the running turn
    QString streamingThought; // the thinking arriving in the running turn
};

// A follow of the open piece deferred while a turn streams or a replay runs.
struct MentorPendingScope {
    bool pending = false;
    std::optional<QString> pieceTitle; // none: no piece is open
    std::optional<library::PieceFolder> piece;
};

class MentorTurns : public QObject {
    Q_OBJECT
public:
    MentorTurns(MentorSessionModel &model, MentorRoster &roster, MentorEngine &engine);

    bool isStreaming() const { return m_isStreaming; }
    const std::optional<SessionEntry> &activeEntry() const { return m_activeEntry; }
    const std::optional<QString> &replayingSessionID() const { return m_replayingSessionID; }
    const std::optional<QString> &lastPrompt() const { return m_lastPrompt; }
    const std::optional<QString> &passWireID() const { return m_passWireID; }
    bool passCancelRequested() const { return m_passCancelRequested; }
    const MentorPendingScope &pendingScope() const { return m_pendingScope; }
    const QHash<QString, MentorTranscript> &transcripts() const { return m_transcripts; }
    const MentorTranscript *transcript(const QString &key) const;
    const MentorTranscript *activeTranscript() const;

    // Resumes the session of the piece at piece titled pieceTitle (the
    // roster's newest, MentorRoster::sessionFor) unless it is active; never
    // clears the active session.
    QCoro::Task<void> follow(std::optional<QString> pieceTitle,
                             std::optional<library::PieceFolder> piece = std::nullopt);
    void activate(const SessionEntry &entry);
    // The piece at folder was retitled from → to: the roster's entries
    // recorded for that folder take the new title whatever they carried
    // (the file saved), and so do the active entry (a Pass's too, when its
    // piece is that folder) and the sessions being made for it, so that a
    // restart still finds them in the roster. byTitle: the entries with no
    // record that carry from take it too (a folder none: only those).
    void retitlePiece(const std::optional<library::PieceFolder> &folder, const QString &from, const QString &to,
                      bool byTitle);
    void retitlePiece(const QString &from, const QString &to) { retitlePiece(std::nullopt, from, to, true); }
    // The piece folder from is at to now: the record follows it, and so do
    // the sessions being made for it and the Pass's piece.
    void pieceMoved(const library::PieceFolder &from, const library::PieceFolder &to);
    // The piece the running or last Pass or Blind Read was on (held in
    // memory only: its stand-in never reaches the roster).
    const std::optional<library::PieceFolder> &passPiece() const { return m_passPiece; }

    // piece: the folder the session is made for, captured when asked; the
    // session takes the title and folder it has when made, and is recorded
    // with that folder.
    QCoro::Task<std::optional<SessionEntry>> newSession(QString name, std::optional<QString> pieceTitle,
                                                        std::optional<library::PieceFolder> piece = std::nullopt);
    QCoro::Task<bool> resume(SessionEntry entry);
    QCoro::Task<std::optional<SessionEntry>> startBrainstorm(std::optional<QString> pieceTitle,
                                                             std::optional<library::PieceFolder> piece = std::nullopt);
    QCoro::Task<TurnOutcome> send(QString text, std::optional<QString> label);
    QCoro::Task<std::optional<SessionEntry>> fork();
    QCoro::Task<void> compact();
    void cancelTurn();

    void finishTurn(const QString &key);
    // piece: the folder the Pass is on.
    QCoro::Task<TurnOutcome> runPass(QString profile, QString label, QString promptText, QString pieceTitle,
                                     std::optional<library::PieceFolder> piece = std::nullopt);
    QCoro::Task<TurnOutcome> runBlindRead(QString promptText, QString pieceTitle, QString abLine,
                                          std::optional<library::PieceFolder> piece = std::nullopt);

    void appendRow(SessionRow::Content content, const std::optional<QString> &key);
    void handleToolCall(const JSONValue &update, const QString &key);
    void setDisposition(const QUuid &rowID, const review::ResearchCandidate::Disposition &disposition);
    void handleNotification(const QString &method, const std::optional<JSONValue> &params);

signals:
    void isStreamingChanged();
    void activeEntryChanged();
    void replayingSessionIDChanged();
    void lastPromptChanged();
    void passWireIDChanged();
    void passCancelRequestedChanged();
    void pendingScopeChanged();
    // The transcript under key was emptied (or made).
    void transcriptReset(const QString &key);
    void rowsAppended(const QString &key, qsizetype first, qsizetype count);
    // A row's content changed (a research candidate's disposition).
    void rowChanged(const QString &key, qsizetype index);
    // The streaming text or thought under key changed.
    void streamingChanged(const QString &key);

private:
    // The engine's lifecycle steps these (a restart restores the session, a
    // stop drops the streaming reply).
    friend class MentorEngine;

    void drainPendingScope();
    bool activateIfIdle(const SessionEntry &entry, bool reset, const QString &refusal);
    QCoro::Task<std::optional<SessionEntry>> createSession(QString name, std::optional<QString> pieceTitle,
                                                           std::optional<library::PieceFolder> piece);
    QCoro::Task<TurnOutcome> prompt(EngineTransport &connection, QString engineSessionID, QString key,
                                    QString promptText, SessionRow::Content promptRow);
    QCoro::Task<TurnOutcome> openPassSession(EngineTransport &connection, QString label, QString promptText);
    // Drops the reply and thought of a turn an engine stop cut short.
    void dropStreaming();
    void resetTranscript(const QString &key);
    void appendToActive(SessionRow::Content content);
    MentorTranscript &transcriptFor(const QString &key);
    void setStreaming(bool streaming);
    void setActiveEntry(const std::optional<SessionEntry> &entry);
    void setReplayingSessionID(const std::optional<QString> &id);
    void setLastPrompt(const std::optional<QString> &prompt);
    void setPassWireID(const std::optional<QString> &id);
    void setPassCancelRequested(bool requested);
    void setPendingScope(const MentorPendingScope &scope);

    MentorSessionModel &m_model;
    MentorRoster &m_roster;
    MentorEngine &m_engine;
    bool m_isStreaming = false;
    std::optional<SessionEntry> m_activeEntry;
    QHash<QString, MentorTranscript> m_transcripts;
    std::optional<QString> m_replayingSessionID;
    std::optional<QString> m_lastPrompt;
    std::optional<QString> m_passWireID;
    bool m_passCancelRequested = false;
    MentorPendingScope m_pendingScope;
    // A session being made for a piece: the title and folder it is to take,
    // kept up with retitles and moves until the engine answers.
    struct Making {
        quint64 number = 0;
        std::optional<QString> pieceTitle;
        std::optional<library::PieceFolder> piece;
    };
    QList<Making> m_making;
    quint64 m_makings = 0;
    std::optional<library::PieceFolder> m_passPiece;
};

} // namespace engine
