#include "app/state/mentorstart.h"

#include "engine/mentorsessionmodel.h"
#include "model/postsmodel.h"
#include "profiles/provisioningmodel.h"

namespace app {

MentorStart::MentorStart(engine::MentorSessionModel &mentor, model::PostsModel &posts, bool testRun,
                         profiles::ProvisioningModel *provisioning, QObject *parent)
    : QObject(parent), m_mentor(&mentor), m_posts(posts), m_testRun(testRun),
      m_startEngine([this] { return m_mentor->chatEngine().start(); })
{
    connect(&m_posts.library(), &model::PostsLibrary::postsChanged, this, &MentorStart::openTitleMaybeChanged);
    for (auto signal : {&model::OpenPiece::sessionChanged, &model::OpenPiece::selectedPostIDChanged})
        connect(&m_posts.piece(), signal, this, &MentorStart::openTitleMaybeChanged);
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
    if (path == m_binaryPath)
        return;
    m_binaryPath = path;
    for (Pane pane : {Pane::mentor, Pane::sessions})
        if (isShown(pane))
            run(pane);
}

void MentorStart::paneShown(Pane pane)
{
    m_shown[index(pane)] = true;
    // The title on coming on screen is where following starts from.
    if (pane == Pane::mentor)
        m_watchedTitle = openTitle();
    run(pane);
}

void MentorStart::paneHidden(Pane pane)
{
    m_shown[index(pane)] = false;
    ++m_generation[index(pane)];
}

void MentorStart::run(Pane pane)
{
    const quint64 generation = ++m_generation[index(pane)];
    QCoro::Task<void> detached = pane == Pane::mentor ? startMentorColumn(generation) : startSessionsPane(generation);
}

QCoro::Task<void> MentorStart::startMentorColumn(quint64 generation)
{
    const QPointer<MentorStart> self(this);
    const std::optional<QString> path = m_binaryPath;
    if (!m_mentor)
        co_return;
    if (path)
        m_mentor->chatEngine().setBinaryPath(path);
    QCoro::Task<void> reading = m_mentor->refreshPassReadiness();
    co_await std::move(reading);
    if (!self || !current(Pane::mentor, generation) || !m_mentor)
        co_return;
    if (!m_testRun && path) {
        QCoro::Task<void> starting = m_startEngine();
        co_await std::move(starting);
        if (!self || !current(Pane::mentor, generation))
            co_return;
        // Back on screen on the title followed last: the session shown
        // stays (a Pass's verdict, a session the writer picked).
        if (!m_followedTitle || *m_followedTitle != openTitle()) {
            QCoro::Task<void> following = followOpenPiece();
            co_await std::move(following);
            if (!self || !current(Pane::mentor, generation))
                co_return;
        }
    }
    emit startEnded(Pane::mentor);
}

QCoro::Task<void> MentorStart::startSessionsPane(quint64 generation)
{
    const QPointer<MentorStart> self(this);
    if (m_binaryPath && m_mentor) {
        m_mentor->chatEngine().setBinaryPath(m_binaryPath);
        if (!m_testRun) {
            QCoro::Task<void> starting = m_startEngine();
            co_await std::move(starting);
            if (!self || !current(Pane::sessions, generation) || !m_mentor)
                co_return;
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

QCoro::Task<void> MentorStart::followOpenPiece()
{
    const std::optional<QString> title = openTitle();
    // A mentor not yet ready follows nothing: the start's follow comes.
    if (m_mentor && m_mentor->chatEngine().phase().which() == engine::MentorPhase::Case::ready)
        m_followedTitle = title;
    return [](QPointer<engine::MentorSessionModel> mentor, std::optional<QString> title) -> QCoro::Task<void> {
        if (mentor)
            co_await mentor->turns().follow(std::move(title));
    }(m_mentor, title);
}

std::optional<QString> MentorStart::sessionPieceFolder(const QString &key, bool locate)
{
    const std::optional<QString> title = openTitle();
    model::EditorSession *session = m_posts.piece().session();
    if (!title || !session || !m_mentor)
        return std::nullopt;
    const std::optional<engine::SessionEntry> &active = m_mentor->turns().activeEntry();
    const bool follows = key == engine::MentorSessionModel::passKey
                             ? active && active->sessionID == key && active->pieceTitle == title
                             : m_mentor->sessionRoster().sessionID(title) == key;
    if (!follows)
        return std::nullopt;
    return locate ? session->locateFolder() : std::optional<QString>(session->folderPath());
}

void MentorStart::openTitleMaybeChanged()
{
    if (!isShown(Pane::mentor))
        return;
    const std::optional<QString> title = openTitle();
    if (title == m_watchedTitle)
        return;
    m_watchedTitle = title;
    QCoro::Task<void> detached = followOpenPiece();
}

} // namespace app
