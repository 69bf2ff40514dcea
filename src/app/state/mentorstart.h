#pragma once
// Brings the mentor up for the two views that show it, and keeps it on the
// piece open in the editor. The views only say when they come on screen and
// when they leave it; the steps run here, once, without a window.
//
// The mentor's column: hand the engine path to the mentor, read the Passes'
// readiness, stop in a test run or without a path, start the chat engine,
// then follow the open piece, unless it is the title the column last
// followed (a return to the column leaves the session shown alone: a Pass's
// verdict, a session picked in the sessions pane); while the column is on
// screen, a change of the open piece's title follows it again. The sessions
// pane: with a path, hand it over, stop in a test run, start the chat engine,
// then resume the first session of the roster when none is active and no
// turn streams. Each runs when its view comes on screen and again with a new
// engine path (the run under way is dropped first), and a view that leaves
// drops its run.

#include "library/post.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <array>
#include <functional>
#include <optional>

namespace engine {
class MentorSessionModel;
}
namespace model {
class PostsModel;
}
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
    // Asks the mentor to follow the open piece; the ask outlives this.
    QCoro::Task<void> followOpenPiece();
    // The folder of the open piece when the transcript under key is the
    // session that piece follows (the newest session of its title, or the
    // Pass run on it): where a research note of that session goes when the
    // path the engine gave names no piece. With locate (before a write) the
    // folder is found where it is now; otherwise it is where the piece was
    // last seen, and nothing moves. None otherwise, or when the piece has
    // left the Home.
    std::optional<QString> sessionPieceFolder(const QString &key, bool locate);

signals:
    // A view's start went through its steps (it was not dropped).
    void startEnded(app::MentorStart::Pane pane);

private:
    static int index(Pane pane) { return pane == Pane::mentor ? 0 : 1; }
    static std::optional<QString> titleOf(const std::optional<::library::Post> &post);
    void run(Pane pane);
    QCoro::Task<void> startMentorColumn(quint64 generation);
    QCoro::Task<void> startSessionsPane(quint64 generation);
    bool current(Pane pane, quint64 generation) const { return m_generation[index(pane)] == generation; }
    void openTitleMaybeChanged();

    QPointer<engine::MentorSessionModel> m_mentor;
    model::PostsModel &m_posts;
    const bool m_testRun;
    StartEngine m_startEngine;
    std::optional<QString> m_binaryPath;
    std::array<bool, 2> m_shown{};
    // A run whose number is no longer its view's was dropped.
    std::array<quint64, 2> m_generation{};
    // The open title the column last saw, while on screen or on coming on
    // screen: a change from it is followed.
    std::optional<QString> m_watchedTitle;
    // The open title the column last asked the mentor to follow; none
    // before the first follow.
    std::optional<std::optional<QString>> m_followedTitle;
};

} // namespace app
