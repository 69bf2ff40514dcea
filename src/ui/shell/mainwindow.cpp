#include "mainwindow.h"

#include "app/state/appgatestate.h"
#include "engine/enginegatemodel.h"
#include "engine/mentorsessionmodel.h"
#include "focus/writinglockappdelegate.h"
#include "focus/writinglockstate.h"
#include "foundation/paths.h"
#include "library/poststore.h"
#include "model/postsmodel.h"
#include "ui/chrome/sheet.h"
#include "ui/shell/contentview.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlatformSurfaceEvent>
#include <QPushButton>
#include <QShortcutEvent>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <memory>
#include <utility>

namespace ui::shell {

namespace {

// The panel's filter is only a default: a name typed into it can be any file,
// and only Markdown may be opened in place or imported.
QList<QUrl> importableOnly(QList<QUrl> urls)
{
    urls.removeIf([](const QUrl &url) { return !::library::PostStore::isImportable(url); });
    return urls;
}

} // namespace

MainWindow::MainWindow(app::AppGateState &gate, QWidget *parent) : QMainWindow(parent), m_gate(gate)
{
    setWindowTitle(QStringLiteral("Pennora"));
    resize(1100, 720);
    openUrl = [](const QUrl &url) { QDesktopServices::openUrl(url); };
    setCentralWidget(new ContentView(gate));
    buildMenus();

    model::PostsModel &posts = gate.posts();
    for (auto signal :
         {&model::OpenPiece::sessionChanged, &model::OpenPiece::draftChanged, &model::OpenPiece::externalSessionChanged,
          &model::OpenPiece::proseOverridePostIDChanged, &model::OpenPiece::selectedPostIDChanged})
        connect(&posts.piece(), signal, this, &MainWindow::updateCommandStates);
    connect(&posts.library(), &model::PostsLibrary::postsChanged, this, &MainWindow::updateCommandStates);
    connect(&gate.writingLock(), &::focus::WritingLockState::isLockedChanged, this, &MainWindow::updateCommandStates);
    // A locked block holds the whole screen; the window comes back as it was
    // when the goal is met.
    connect(&gate.writingLock(), &::focus::WritingLockState::kioskRequested, this, &MainWindow::enterKiosk);
    connect(&gate.writingLock(), &::focus::WritingLockState::kioskLeaveRequested, this, &MainWindow::leaveKiosk);
    // The kiosk's key filter and the Quit event.
    qApp->installEventFilter(this);
    connect(&gate, &app::AppGateState::isFocusedChanged, this, &MainWindow::updateCommandStates);
    connect(&gate, &app::AppGateState::spellCheckingChanged, this, &MainWindow::updateCommandStates);
    updateCommandStates();
}

void MainWindow::buildMenus()
{
    const auto add = [this](QMenu *menu, const QString &title, const QKeySequence &shortcut, auto slot) {
        QAction *action = menu->addAction(title);
        action->setObjectName(title);
        if (!shortcut.isEmpty())
            action->setShortcut(shortcut);
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    model::PostsModel &posts = m_gate.posts();

    QMenu *file = menuBar()->addMenu(tr("&File"));
    add(file, QStringLiteral("New Post"), QKeySequence(Qt::CTRL | Qt::Key_N),
        [&posts] { posts.piece().newPostDraft(); });
    add(file, QStringLiteral("New Outline"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N),
        [&posts] { posts.piece().newOutlineDraft(); });
    add(file, QStringLiteral("New Project…"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_N),
        [&posts] { posts.piece().setAskNewProject(true); });
    add(file, QStringLiteral("Open…"), QKeySequence(Qt::CTRL | Qt::Key_O), [this, &posts] {
        const QList<QUrl> chosen = importableOnly(
            chooseMarkdownFiles(QStringLiteral("Opens the file as-is — Pennora never converts or moves it."), false));
        if (!chosen.isEmpty())
            posts.piece().openExternalFile(chosen.first());
    });
    add(file, QStringLiteral("Import…"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O), [this, &posts] {
        const QList<QUrl> chosen = importableOnly(
            chooseMarkdownFiles(QStringLiteral("Imports copies as Posts — the original files are untouched."), true));
        if (!chosen.isEmpty())
            posts.piece().setPendingImportURLs(chosen);
    });
    file->addSeparator();
    m_quit = add(file, QStringLiteral("Quit"), QKeySequence(Qt::CTRL | Qt::Key_Q), [this] { emit quitRequested(); });
    m_quit->setMenuRole(QAction::QuitRole);
    // A hidden menu bar (the kiosk) disables its actions' shortcuts; the
    // window's own copy keeps Ctrl+Q working.
    addAction(m_quit);

    // Linux gives no Edit menu for free: its text commands go to the focused
    // text widget.
    QMenu *edit = menuBar()->addMenu(tr("&Edit"));
    const std::pair<QString, QKeySequence::StandardKey> textCommands[] = {
        {QStringLiteral("Undo"), QKeySequence::Undo},   {QStringLiteral("Redo"), QKeySequence::Redo},
        {QStringLiteral("Cut"), QKeySequence::Cut},     {QStringLiteral("Copy"), QKeySequence::Copy},
        {QStringLiteral("Paste"), QKeySequence::Paste}, {QStringLiteral("Select All"), QKeySequence::SelectAll},
    };
    for (const auto &[title, key] : textCommands) {
        const QByteArray slot = title == u"Select All" ? QByteArray("selectAll") : title.toLower().toLatin1();
        add(edit, title, QKeySequence(key), [slot] {
            if (QWidget *focused = QApplication::focusWidget())
                QMetaObject::invokeMethod(focused, slot.constData());
        });
    }
    edit->addSeparator();
    QAction *spelling = add(edit, QStringLiteral("Check Spelling While Typing"), QKeySequence(),
                            [this](bool on) { m_gate.setSpellChecking(on); });
    spelling->setCheckable(true);

    QMenu *view = menuBar()->addMenu(tr("&View"));
    add(view, QStringLiteral("Toggle Reading Mode"), QKeySequence(Qt::CTRL | Qt::Key_R),
        [this] { emit m_gate.toggleReadingMode(); });
    add(view, QStringLiteral("Toggle Focus Mode"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_F),
        [this] { m_gate.toggleFocus(); });
    add(view, QStringLiteral("Start Dedu Duvodo…"), QKeySequence(),
        [this] { m_gate.writingLock().setShowsArmBar(true); });

    QMenu *help = menuBar()->addMenu(tr("&Help"));
    QAction *about = add(help, QStringLiteral("About Pennora"), QKeySequence(), [this] {
        if (openWindow)
            openWindow(QStringLiteral("about"));
    });
    about->setMenuRole(QAction::AboutRole);
    add(help, QStringLiteral("Open Backup Folder"), QKeySequence(), [this] { openBackupFolder(); });
}

QAction *MainWindow::action(const QString &title) const
{
    for (QAction *candidate : findChildren<QAction *>()) {
        if (candidate->objectName() == title)
            return candidate;
    }
    return nullptr;
}

void MainWindow::updateCommandStates()
{
    const bool locked = m_gate.writingLock().isLocked();
    const model::PostsModel &posts = m_gate.posts();
    const bool nothingOpen = !posts.piece().session() && !posts.piece().draft() && !posts.piece().externalSession();
    for (const QString &title :
         {QStringLiteral("New Post"), QStringLiteral("New Outline"), QStringLiteral("New Project…"),
          QStringLiteral("Open…"), QStringLiteral("Import…"), QStringLiteral("Toggle Reading Mode")})
        action(title)->setEnabled(!locked);
    action(QStringLiteral("Toggle Focus Mode"))->setEnabled(!locked && (m_gate.isFocused() || !nothingOpen));
    action(QStringLiteral("Start Dedu Duvodo…"))
        ->setEnabled(m_gate.isFocused() && !locked && posts.piece().showsProse());
    action(QStringLiteral("Check Spelling While Typing"))->setChecked(m_gate.spellChecking());
}

QString MainWindow::backupFolder()
{
    return foundation::paths::appDataDir() + QStringLiteral("/Backups");
}

void MainWindow::openBackupFolder()
{
    // Before the first backup there is nothing to show, and nothing is said.
    const QString folder = backupFolder();
    if (QFileInfo(folder).isDir() && openUrl)
        openUrl(QUrl::fromLocalFile(folder));
}

QList<QUrl> MainWindow::runOpenPanel(const QString &message, bool multiple)
{
    QFileDialog panel(QApplication::activeWindow(), message);
    panel.setFileMode(multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    panel.setNameFilter(QStringLiteral("Markdown (*.md *.markdown *.MD *.Markdown *.MARKDOWN)"));
    if (panel.exec() != QDialog::Accepted)
        return {};
    return panel.selectedUrls();
}

void MainWindow::bringToFront()
{
    if (isMinimized())
        showNormal();
    show();
    raise();
    activateWindow();
}

void MainWindow::enterKiosk()
{
    if (!m_beforeKiosk)
        m_beforeKiosk = windowState();
    // Soft on this desktop: no keyboard or pointer grab, so a hung window can
    // never lock anyone out; the window manager's own keys still work.
    menuBar()->hide();
    showFullScreen();
    raise();
    activateWindow();
}

void MainWindow::leaveKiosk(bool restoreWindow)
{
    if (!m_beforeKiosk)
        return;
    menuBar()->show();
    const Qt::WindowStates before = *std::exchange(m_beforeKiosk, std::nullopt);
    // Restores, never toggles: a window the writer already took out of full
    // screen stays where it is.
    if (restoreWindow && isFullScreen()) {
        setWindowState(before);
        show();
    }
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    // A Quit event from elsewhere (the platform, a stray quit()) takes the
    // same way out as the Quit command.
    if (event->type() == QEvent::Quit && watched == qApp) {
        emit quitRequested();
        return true;
    }
    if (m_beforeKiosk && (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (m_gate.writingLock().shouldSwallow(key->key(), key->text(), key->modifiers())) {
            // An accepted override keeps the shortcut from running; the key
            // press that follows is dropped too.
            event->accept();
            return true;
        }
    }
    // What the platform's shortcut matching found, whatever the layout made of
    // the key (Ctrl+W on a Cyrillic layout reads as Ctrl+Ц): kept from its
    // action too.
    if (m_beforeKiosk && event->type() == QEvent::Shortcut) {
        const QKeySequence sequence = static_cast<QShortcutEvent *>(event)->key();
        if (sequence.count() == 1
            && m_gate.writingLock().shouldSwallow(sequence[0].key(), {}, sequence[0].keyboardModifiers()))
            return true;
    }
    if (quitFromOtherWindow(event))
        return true;
    return QMainWindow::eventFilter(watched, event);
}

bool MainWindow::quitFromOtherWindow(QEvent *event)
{
    // Every other window of the application (a sheet, the Fix Cards and
    // About windows, the open panel) is a window of its own, so the Quit
    // shortcut, which belongs to this one, never sees its keys. Not the quit
    // guard's message boxes: in its questions Ctrl+Q is any other key.
    if (event->type() != QEvent::KeyPress)
        return false;
    // The window the key went to; not the object it is delivered to now,
    // which may be a part of another library's view halfway through going.
    // Asked first: it is cheap, and every key typed passes here, most of
    // them into this window itself.
    QWidget *active = QApplication::activeWindow();
    if (!active || active == this || qobject_cast<QMessageBox *>(active) || qobject_cast<MainWindow *>(active))
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    if (key->isAutoRepeat() || !m_quit->isEnabled() || QKeySequence(key->keyCombination()) != m_quit->shortcut())
        return false;
    if (auto *panel = qobject_cast<QFileDialog *>(active)) {
        // The panel closes choosing nothing, so nothing is opened; the quit
        // comes after the key, once the panel is gone.
        panel->reject();
        QTimer::singleShot(0, this, [this] { emit quitRequested(); });
        return true;
    }
    // What a sheet holds is dropped, as Escape drops it.
    if (auto *sheet = qobject_cast<chrome::Sheet *>(active))
        sheet->reject();
    emit quitRequested();
    return true;
}

bool MainWindow::event(QEvent *event)
{
    // The first widget drawn through GL (the reading page's web view) puts
    // the window on a new native window. The old one's keyboard goes to the
    // desktop; with no window manager to hand it to the new one, no window
    // of the application is active and no command's shortcut answers.
    if (event->type() == QEvent::PlatformSurface) {
        switch (static_cast<QPlatformSurfaceEvent *>(event)->surfaceEventType()) {
        case QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed:
            m_keyboardToNewSurface = windowHandle() && QGuiApplication::focusWindow() == windowHandle();
            break;
        case QPlatformSurfaceEvent::SurfaceCreated:
            // Asked of the window once it is on screen.
            if (std::exchange(m_keyboardToNewSurface, false))
                windowHandle()->requestActivate();
            break;
        }
    }
    return QMainWindow::event(event);
}

void MainWindow::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    // The window manager took the window out of full screen during a block:
    // it goes back.
    if (event->type() == QEvent::WindowStateChange && m_beforeKiosk && !isFullScreen())
        QTimer::singleShot(0, this, [this] {
            if (m_beforeKiosk && !isFullScreen())
                showFullScreen();
        });
}

bool MainWindow::askWalkAway()
{
    const std::unique_ptr<QMessageBox> alert = walkAwayAlert(this);
    alert->exec();
    return alert->clickedButton() == alert->buttons().value(0);
}

void MainWindow::showQuitStopped(const QString &informativeText)
{
    quitStoppedAlert(this, informativeText)->exec();
}

namespace {

// The style's message box wraps a sentence into a narrow column; these read
// as a line or two.
std::unique_ptr<QMessageBox> guardAlert(QWidget *parent)
{
    auto alert = std::make_unique<QMessageBox>(parent);
    alert->setStyleSheet(QStringLiteral("QLabel { min-width: 340px; }"));
    return alert;
}

} // namespace

std::unique_ptr<QMessageBox> MainWindow::walkAwayAlert(QWidget *parent)
{
    using Guard = ::focus::WritingLockAppDelegate;
    std::unique_ptr<QMessageBox> alert = guardAlert(parent);
    alert->setWindowTitle(QStringLiteral("Pennora"));
    alert->setText(Guard::walkAwayTitle());
    alert->setInformativeText(Guard::walkAwayText());
    QPushButton *walk = alert->addButton(Guard::walkAwayButton(), QMessageBox::AcceptRole);
    QPushButton *keep = alert->addButton(Guard::keepWritingButton(), QMessageBox::RejectRole);
    alert->setDefaultButton(walk);
    alert->setEscapeButton(keep);
    return alert;
}

std::unique_ptr<QMessageBox> MainWindow::quitStoppedAlert(QWidget *parent, const QString &informativeText)
{
    using Guard = ::focus::WritingLockAppDelegate;
    std::unique_ptr<QMessageBox> alert = guardAlert(parent);
    alert->setWindowTitle(QStringLiteral("Pennora"));
    alert->setText(Guard::quitStoppedTitle());
    alert->setInformativeText(informativeText);
    alert->setEscapeButton(alert->addButton(Guard::quitStoppedButton(), QMessageBox::AcceptRole));
    return alert;
}

void MainWindow::showRecoveredDrafts(const QStringList &paths)
{
    QMessageBox *alert = guardAlert(this).release();
    alert->setObjectName(QStringLiteral("recoveredDrafts"));
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    alert->setWindowTitle(QStringLiteral("Pennora"));
    alert->setText(QStringLiteral("Unsaved words were kept"));
    alert->setInformativeText(
        QStringLiteral("Pennora was closed while a draft could not be saved in the library. Its text is in:\n")
        + paths.join(u'\n'));
    alert->setTextInteractionFlags(Qt::TextSelectableByMouse);
    alert->setEscapeButton(alert->addButton(QMessageBox::Ok));
    alert->open();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // Closing the window is quitting: the application decides.
    event->ignore();
    emit quitRequested();
}

namespace {

// The start-up benchmark's second mark: "listed" once the window has painted
// after the library first listed its pieces.
class ListedMark : public QObject {
public:
    explicit ListedMark(QWidget *window) : QObject(window) { window->installEventFilter(this); }
    void arm() { m_armed = true; }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // The paint runs within this event; the mark comes after it.
        if (m_armed && event->type() == QEvent::UpdateRequest) {
            m_armed = false;
            QTimer::singleShot(0, this, [this] {
                std::fputs("listed\n", stdout);
                std::fflush(stdout);
                deleteLater();
            });
        }
        return false;
    }

private:
    bool m_armed = false;
};

} // namespace

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (m_shownOnce)
        return;
    m_shownOnce = true;
    // The start-up benchmark's marks: the first shown window, the launch
    // settled (the mentor ready, or the check found no engine) and the list
    // painted.
    if (qEnvironmentVariableIsSet("PENNORA_STARTUP_MARK")) {
        QTimer::singleShot(0, this, [] { mark("shown\n"); });
        markWhenSettled();
        auto *listed = new ListedMark(this);
        connect(&m_gate.posts().library(), &model::PostsLibrary::postsChanged, listed, &ListedMark::arm,
                Qt::SingleShotConnection);
    }
}

void MainWindow::mark(const char *line)
{
    std::fputs(line, stdout);
    std::fflush(stdout);
}

void MainWindow::markWhenSettled()
{
    auto marked = std::make_shared<bool>(false);
    const auto settle = [this, marked] {
        using MentorPhase = engine::MentorSessionModel::Phase::Case;
        using CheckPhase = engine::EngineGateModel::Phase::Case;
        const bool ready = m_gate.mentor().chatEngine().phase().which() == MentorPhase::ready;
        const bool noEngine = m_gate.gateModel().phase().which() == CheckPhase::fail;
        if (*marked || !(ready || noEngine))
            return;
        *marked = true;
        mark("ready\n");
    };
    connect(&m_gate.mentor().chatEngine(), &engine::MentorEngine::phaseChanged, this, settle);
    connect(&m_gate.gateModel(), &engine::EngineGateModel::phaseChanged, this, settle);
}

} // namespace ui::shell
