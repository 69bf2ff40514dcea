#pragma once
// Brings the mentor up for the two views that show it, and keeps the column
// on the piece open in the editor. The views only say when they come on
// screen and when they leave it; the steps run here, once, without a window.
//
// The mentor's column: hand the engine path to the mentor, read the Passes'
// readiness, stop in a test run or without a path, start the chat engine,
// then follow the open piece. The sessions pane: with a path, hand it over,
// stop in a test run, start the chat engine, then resume the first session
// of the roster when none is active and no turn streams. Each runs when its
// view comes on screen and again with a new engine path (the run under way
// is dropped first), and a view that leaves drops its run.
//
// What the column shows is decided from the open piece's folder, never from
// what it showed last: the piece's own session (the roster's newest recorded
// for its folder, or of its title among sessions with no record), or the
// prompt to start one; with no piece open, the active session.
// Deciding that never clears nor switches the active session, so a visit to
// the sessions pane finds the session it left. Two things alone keep another
// transcript beside the piece, each until another piece is opened: a session
// the writer picked or started in the sessions pane, and a Pass's or Blind
// Read's transcript of that piece (a retitle keeps it: the folder is the
// same). While the column is on screen, following resumes the piece's own
// session when nothing keeps another one, once no turn streams and no
// session replays.
//
// Every rename and move the application makes, and every outside rename the
// open piece's session follows, moves the record of the piece's sessions
// with its folder (the places it left kept), so a note naming such a place
// goes to the renamed piece, or to another only when the writer says so. A
// piece retitled takes the sessions recorded for its folder with it (their
// roster entries, the active one, a Pass's); sessions with no record go
// with it by their title unless another readable piece still carries it.
// A recorded folder made again at its place (a restore, a sync) keeps its
// sessions; one the application moved to the Trash is marked, so a piece
// made later at its place never takes them (review::PieceRecord::followIn).

#include "library/piecefolder.h"
#include "library/post.h"
#include "library/poststore.h"
#include "review/researchnotes.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <optional>
#include <utility>

namespace engine {
class MentorSessionModel;
}
namespace model {
class EditorSession;
class PostsModel;
struct RenamedPiece;
struct MovedPiece;
} // namespace model
namespace profiles {
class ProvisioningModel;
}

namespace app {

class MentorStart : public QObject {
    Q_OBJECT
public:
    // The view a start belongs to.
    enum class Pane { mentor, sessions };
    Q_ENUM(Pane)
    using StartEngine = std::function<QCoro::Task<void>()>;

    // testRun: the engine is never started. provisioning, when given: the
    // readiness is read again when a run ends (a first launch makes the
    // profiles while the column's start reads them).
    MentorStart(engine::MentorSessionModel &mentor, model::PostsModel &posts, bool testRun,
                profiles::ProvisioningModel *provisioning = nullptr, QObject *parent = nullptr);
    ~MentorStart() override;

    // The chat engine's start; the mentor's own start unless set.
    void setStartEngine(StartEngine start);
    const std::optional<QString> &binaryPath() const { return m_binaryPath; }
    // A new path runs the start of every view on screen again.
    void setBinaryPath(const std::optional<QString> &path);

    void paneShown(Pane pane);
    void paneHidden(Pane pane);
    bool isShown(Pane pane) const { return m_shown[index(pane)]; }

    // The piece open in the editor, found by its folder (as the list has
    // it, or as its session knows it while another folder of its name is
    // listed); none for an outside file, no open piece or no library.
    static std::optional<::library::Post> targetedPost(const model::PostsModel *posts);
    std::optional<QString> openTitle() const { return titleOf(targetedPost(&m_posts)); }

    // Where a piece is: its folder's path, and which folder that is (none
    // when it could not be read).
    using PiecePlace = ::library::PieceFolder;
    // Whether two places are one piece: the same folder where both know
    // which it is, else the same path (review::PieceRecord::samePiece).
    static bool samePiece(const PiecePlace &a, const PiecePlace &b);
    // The open piece's place; none when targetedPost is none.
    std::optional<PiecePlace> openPlace() const;

    // Whether the column shows the active session (else the prompt to start
    // one for the open piece); see the top of this file.
    bool columnShowsActive() const;
    // The session kept beside the open piece (picked, or a Pass's "pass");
    // none when none is.
    std::optional<QString> keptSession() const;
    // The writer picks the roster's session sessionID, or starts one (none),
    // in the sessions pane by op: the session op makes active is kept beside
    // the open piece. A session resumed on the pane's own start never is.
    void pickSession(std::optional<QString> sessionID, std::function<QCoro::Task<void>()> op);

    // Asks the mentor to resume the open piece's own session when the column
    // shows another and nothing keeps that one; the ask outlives this.
    QCoro::Task<void> followOpenPiece();

    // What decides where a research note of the transcript under key goes:
    // the titled pieces, none for a session about no piece (or one not
    // known), else every readable piece folder of the Home whose title is
    // the session's piece title (each with the identity it has now: a note
    // goes there only while it is that folder), those the listing leaves out
    // for their names included; the piece folders the record saw renamed
    // away; and for a session recorded with its piece (a Pass with the
    // piece it runs on), that folder as followed now.
    ::review::ResearchNotes::SessionPieces sessionPieces(const QString &key) const;

signals:
    // A view's start went through its steps (it was not dropped).
    void startEnded(app::MentorStart::Pane pane);
    // What the column shows may have changed.
    void columnChanged();
    // A piece other than the one open last was opened.
    void anotherPieceOpened();

private:
    // A transcript kept beside a piece: the session's id ("pass" for a
    // Pass's), and the piece it is kept beside (none: no piece was open).
    struct Kept {
        QString sessionID;
        std::optional<PiecePlace> place;
    };
    // The writer's pick under way: the session picked, or none with the ids
    // the roster held (a new one is not among them).
    struct Pick {
        quint64 number = 0;
        std::optional<QString> sessionID;
        QStringList known;
    };

    static int index(Pane pane) { return pane == Pane::mentor ? 0 : 1; }
    static std::optional<QString> titleOf(const std::optional<::library::Post> &post);
    void run(Pane pane);
    QCoro::Task<void> startMentorColumn(quint64 generation);
    QCoro::Task<void> startSessionsPane(quint64 generation);
    bool current(Pane pane, quint64 generation) const { return m_generation[index(pane)] == generation; }
    void openPieceMaybeChanged();
    void activeEntryChanged();
    void turnOrReplayChanged();
    void pieceRenamed(const model::RenamedPiece &renamed);
    void piecesMoved(const QList<model::MovedPiece> &moved);
    // The record follows its folders in the open Home.
    void followRecord();
    // Whether the active session is kept beside the piece at place.
    bool keptBeside(const PiecePlace &place) const;
    // Drops what is kept unless it is kept beside place (a running Pass
    // keeps its transcript until it ends).
    void dropKeptUnlessBeside(const PiecePlace &place);
    // The open piece's title and place when following would resume its
    // session.
    std::optional<std::pair<QString, PiecePlace>> pieceToFollow() const;
    // Follows the open piece once the current call has returned, while the
    // column is on screen.
    void followLater();
    QList<::library::PieceFolder> piecesTitled(const QString &title) const;

    QPointer<engine::MentorSessionModel> m_mentor;
    model::PostsModel &m_posts;
    const bool m_testRun;
    StartEngine m_startEngine;
    std::optional<QString> m_binaryPath;
    std::array<bool, 2> m_shown{};
    // A run whose number is no longer its view's was dropped.
    std::array<quint64, 2> m_generation{};
    // The last piece open (a piece closed leaves it): another one opening
    // ends what is kept beside it.
    std::optional<PiecePlace> m_lastPiece;
    // The editor session it was open in: one that follows its folder made
    // again in place keeps it the same piece.
    QPointer<const model::EditorSession> m_lastSession;
    std::optional<Kept> m_kept;
    std::optional<Pick> m_pick;
    quint64 m_picks = 0;
    // The piece title of the last Pass or Blind Read begun, and when its
    // entry was made (a retitle changes that entry, not the run).
    std::optional<QString> m_passTitle;
    QDateTime m_passBegun;
    bool m_followQueued = false;
};

} // namespace app
