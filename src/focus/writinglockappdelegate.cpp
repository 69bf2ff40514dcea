#include "focus/writinglockappdelegate.h"

#include "focus/writinglockstate.h"
#include "foundation/paths.h"
#include "model/postsmodel.h"
#include "model/recovereddrafts.h"

#include <QtGlobal>

namespace focus {

bool WritingLockAppDelegate::applicationShouldTerminate() const
{
    if (posts && !posts->piece().flushAll()) {
        if (showRefusal) {
            const QString error = posts->library().lastError().value_or(QString());
            showRefusal(error.isEmpty() ? quitStoppedFallback() : error);
        }
        return false;
    }
    if (!writingLock || !writingLock->isLocked())
        return true;
    if (!confirmEndingBlock || !confirmEndingBlock())
        return false;
    // The goal may have completed while the question was up; then the kiosk
    // is already left and this does nothing.
    if (writingLock)
        writingLock->walkAway();
    return true;
}

void WritingLockAppDelegate::prepareQuitBySignal(int signalNumber) const
{
    if (!posts || posts->piece().flushAll())
        return;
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
