/*
 * Decides whether the application may quit, saving what it can first. applicationShouldTerminate
 * flushes the open piece. If that fails, it quits only when every unsaved text sits in a file
 * another program holds open, after writing conflict copies; otherwise it shows the refusal. A
 * locked block then needs the walk-away answer. prepareQuitBySignal never refuses: after a failed
 * flush it falls back to conflict copies, then to recovered drafts.
 */
#include "focus/writinglockappdelegate.h"

#include "focus/writinglockstate.h"
#include "foundation/paths.h"
#include "model/postsmodel.h"
#include "model/recovereddrafts.h"

#include <QtGlobal>

namespace focus {

bool WritingLockAppDelegate::applicationShouldTerminate() const
{
    // flushAll runs first, and keepBesideHeldFiles is asked only after it failed. Without a posts
    // model nothing is saved or refused here.
    if (posts && !posts->piece().flushAll() && !keepBesideHeldFiles()) {
        if (showRefusal) {
            // A missing or empty last error from the library gives the fallback text.
            const QString error = posts->library().lastError().value_or(QString());
            showRefusal(error.isEmpty() ? quitStoppedFallback() : error);
        }
        return false;
    }
    if (!writingLock || !writingLock->isLocked())
        return true;
    // A missing confirmation callback counts as keeping the block, so the quit is refused.
    if (!confirmEndingBlock || !confirmEndingBlock())
        return false;
    // The goal may have completed while the question was up; then the kiosk
    // is already left and this does nothing.
    if (writingLock)
        writingLock->walkAway();
    return true;
}

bool WritingLockAppDelegate::keepBesideHeldFiles() const
{
    const std::optional<model::PostDraft> &draft = posts->piece().draft();
    // An edited draft has no file to write beside, so on its own it makes the answer false.
    if (draft && draft->isEdited())
        return false;
    const std::initializer_list<model::EditorSession *> sessions{posts->piece().externalSession(),
                                                                 posts->piece().session()};
    // First pass, with nothing written yet. Any unsaved session that is not held open, or that has
    // a conflict alert standing, answers false. held records that at least one session is held
    // open.
    bool held = false;
    for (model::EditorSession *session : sessions) {
        if (!session || !session->holdsUnsavedText())
            continue;
        if (!session->heldOpen() || session->conflictAlert())
            return false;
        held = true;
    }
    if (!held)
        return false;
    // Second pass writes the copies. A session's autosave is cancelled only after its copy was
    // written.
    for (model::EditorSession *session : sessions) {
        if (!session || !session->holdsUnsavedText())
            continue;
        try {
            const QString copy = session->writeConflictCopy();
            session->cancelAutosave();
            qWarning("Quitting: another program holds the file of the open text in %s open for writing, so that file "
                     "was left as it is and the editor's text was written to %s",
                     qUtf8Printable(session->folderPath()), qUtf8Printable(copy));
        } catch (const std::exception &error) {
            qWarning("Quitting stopped: the editor's text could not be written beside its file in %s: %s",
                     qUtf8Printable(session->folderPath()), error.what());
            // A failed copy stops the quit; copies already written for an earlier session stay on
            // disk.
            return false;
        }
    }
    return true;
}

void WritingLockAppDelegate::prepareQuitBySignal(int signalNumber) const
{
    // A successful flush leaves nothing to rescue.
    if (!posts || posts->piece().flushAll())
        return;
    // An empty dataDir falls back to appDataDir().
    const QString data = dataDir.isEmpty() ? foundation::paths::appDataDir() : dataDir;
    for (model::EditorSession *session : {posts->piece().externalSession(), posts->piece().session()}) {
        if (!session || !session->holdsUnsavedText())
            continue;
        try {
            const QString copy = session->writeConflictCopy();
            qWarning("Quitting on signal %d: the open text could not be saved in place, so its file was left as it "
                     "is and the editor's text was written to %s",
                     signalNumber, qUtf8Printable(copy));
        } catch (const std::exception &error) {
            qWarning("Quitting on signal %d: the editor's text could not be written beside its file in %s: %s",
                     signalNumber, qUtf8Printable(session->folderPath()), error.what());
            // Its folder gone (the piece left the Home): kept as a draft is.
            try {
                // The session's text goes to the recovered drafts in the data folder instead of
                // beside its file.
                const QString kept = model::RecoveredDrafts::keep(session->text(), data);
                qWarning("Quitting on signal %d: the editor's text was written to %s", signalNumber,
                         qUtf8Printable(kept));
            } catch (const std::exception &) {
                qWarning("Quitting on signal %d: the editor's text could not be kept in %s either", signalNumber,
                         qUtf8Printable(model::RecoveredDrafts::folder(data)));
            }
        }
    }
    // A draft has no file of its own to go beside.
    const std::optional<model::PostDraft> &draft = posts->piece().draft();
    // There is nothing to keep without a draft, or when the draft is unedited.
    if (!draft || !draft->isEdited())
        return;
    try {
        const QString kept = model::RecoveredDrafts::keep(draft->text, data);
        qWarning("Quitting on signal %d: the draft could not be saved as a piece in the library, so its text was "
                 "written to %s",
                 signalNumber, qUtf8Printable(kept));
    } catch (const std::exception &error) {
        qWarning("Quitting on signal %d: the draft could be saved neither in the library nor in %s: %s", signalNumber,
                 qUtf8Printable(model::RecoveredDrafts::folder(data)), error.what());
    }
}

} // namespace focus
