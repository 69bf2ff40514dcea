#pragma once
// WritingLockAppDelegate is the application's quit guard, not only the
// writing lock's: every way out of the application (the Quit command,
// closing the main window, the Quit event, the desktop session ending,
// SIGTERM, SIGINT, SIGHUP) goes through it first. It saves every open text
// and refuses while one cannot be saved, then asks before ending a running
// writing block. A quit by signal cannot wait for an answer (at logout a
// SIGKILL follows): it asks nothing, and a text that cannot be saved in
// place is written beside its file.

#include <QPointer>
#include <QString>
#include <functional>

namespace model {
class PostsModel;
}

namespace focus {

class WritingLockState;

class WritingLockAppDelegate {
public:
    // The refusal when a text cannot be saved.
    static QString quitStoppedTitle() { return QStringLiteral("Quit stopped — a piece needs you first"); }
    static QString quitStoppedFallback()
    {
        return QStringLiteral("An open piece could not be saved. Tend to it, then quit again.");
    }
    static QString quitStoppedButton() { return QStringLiteral("Back to Pennora"); }
    // The question before a running block ends.
    static QString walkAwayTitle() { return QStringLiteral("Walk away from the block?"); }
    static QString walkAwayText()
    {
        return QStringLiteral("A Dedu Duvodo block is still running. Quitting ends it — nothing is kept, no record.");
    }
    static QString walkAwayButton() { return QStringLiteral("Walk Away"); }
    static QString keepWritingButton() { return QStringLiteral("Keep Writing"); }

    // Shows the refusal with its informative text; none shows nothing.
    std::function<void(const QString &informativeText)> showRefusal;
    // Asks the walk-away question (in a test run too); true is "Walk Away".
    // Without it the block goes on.
    std::function<bool()> confirmEndingBlock;
    // The application's data folder, where a draft that cannot become a
    // piece is kept on a quit by signal; appDataDir() when empty.
    QString dataDir;
    // What the guard reads, handed over by the application's root state.
    QPointer<model::PostsModel> posts;
    QPointer<WritingLockState> writingLock;

    // Whether the application may quit now. Reads the library model and the
    // writing lock it was given; with neither it answers true. Walking away
    // leaves the kiosk as it stands.
    bool applicationShouldTerminate() const;
    // Before a quit by signal, which always goes on: saves every open text;
    // one that cannot be saved in place (a disk conflict standing, a failed
    // write) is left on disk as it is and the editor's text is written beside
    // it as a conflict copy, said in the log. An edited draft that cannot
    // become a piece (its Home is missing) is kept in the data folder, said
    // in the log and told on the next start.
    void prepareQuitBySignal(int signalNumber) const;

private:
    // When the only texts that could not be saved are those whose file
    // another program holds open for writing: each file is left as it is
    // and the editor's text written beside it as a conflict copy, said in
    // the log, and true answered. False (nothing written) when anything else
    // stopped the save.
    bool keepBesideHeldFiles() const;
};

} // namespace focus
