#pragma once
// Passes and the Blind Read on the open piece: the checks before a run, the
// snapshot and lint cards a Pass leaves, the mentor's turn, and the pass state
// advanced after it.

#include "library/passkind.h"
#include "library/piecefolder.h"
#include "model/editorsession.h"
#include "model/openpiece.h"
#include "model/postslibrary.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace engine {
class MentorSessionModel;
}

namespace model {

class PassRunner : public QObject {
    Q_OBJECT
public:
    static const QString homeChangedDuringPassMessage;
    static const QString pieceChangedDuringPassMessage;
    // The same when the piece's own folder, where it is now, holds no card
    // the engine filed since the Pass began.
    static const QString cardsNotFiledMessage;

    // Removes the Pass under way that the tool server reads, beside the
    // record in directory (none: the application data folder): at launch
    // none runs, whatever a crash left.
    static void forgetPassUnderWay(const std::optional<QString> &directory);

    PassRunner(PostsLibrary &library, OpenPiece &piece, QObject *parent = nullptr);

    const std::optional<library::PassKind> &runningPass() const { return m_runningPass; }
    bool runningBlindRead() const { return m_runningBlindRead; }

    // Snapshots, lints and hands the piece to the mentor; advances its pass
    // state when the engine answered and the piece and Home are still the ones
    // the Pass started on.
    QCoro::Task<void> runPass(library::PassKind kind, engine::MentorSessionModel &mentor);
    // The Pass-start snapshot against the current text, in an order the
    // engine does not know. Writes nothing.
    QCoro::Task<void> runBlindRead(engine::MentorSessionModel &mentor);
    // The Blind Read's coin: true puts the snapshot first as version A.
    std::function<bool()> blindReadCoin = &PassRunner::tossSystemCoin;

signals:
    void runningPassChanged();
    void runningBlindReadChanged();

private:
    // What a run works on, taken at its start.
    struct Target {
        QString pieceID;
        std::shared_ptr<EditorSession> session;
        QString home;
        // The folder the session follows, and the piece's own title.
        library::PieceFolder folder;
        QString title;
    };

    // The checks before a Pass or Blind Read; action is "a pass" or "a Blind
    // Read". None after putting the refusal into lastError.
    std::optional<Target> passPreflight(const QString &action, const engine::MentorSessionModel &mentor);
    // Flushes the target's session and takes the folder it follows now as
    // the target's: everything the run writes goes there. False after
    // putting the refusal into lastError.
    bool followTarget(Target &target);
    void setRunningPass(const std::optional<library::PassKind> &kind);
    void setRunningBlindRead(bool running);
    static bool tossSystemCoin();

    PostsLibrary &m_library;
    OpenPiece &m_piece;
    std::optional<library::PassKind> m_runningPass;
    bool m_runningBlindRead = false;
};

} // namespace model
