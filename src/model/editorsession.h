#pragma once
// One open text: the body of a piece in the Home or a Markdown file outside
// the library. It holds the editor's text, saves it a pause after the last
// edit, tracks whether the disk holds that text, raises a conflict when the
// file changed underneath, and hands the editor the stored caret position.
//
// Lives on the main thread; every operation runs there. The autosave's disk
// check and write run on one writer thread for every session, the text in
// hand (its buffer shared, never copied), so typing never waits for the
// disk; a session has at most one write in flight, and every other operation
// that reads or writes the disk first waits for it, so writes land in the
// order they were asked for.
// Setters notify only on a real change (onError and each loadGeneration step
// always notify).

#include "foundation/text.h"
#include "library/piececontents.h"
#include "library/poststore.h"
#include "model/earliertext.h"

#include <QDateTime>
#include <QFutureWatcher>
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace foundation::text {
class TextDiff;
}

namespace model {

// What a session edits. No equality of its own: compare the parts.
class SessionTarget {
public:
    enum class Kind { post, externalFile };

    // The body of the piece folder itself (its name is then the id) in the
    // Home folder home; with its identity, only while that folder is at its
    // path. Without a folder, the id is all there is: it is looked up by
    // name (PostStore::folderPath), and a name that two readable pieces
    // share finds none.
    static SessionTarget post(const QString &id, const QString &home,
                              std::optional<library::PieceFolder> folder = std::nullopt);
    // A Markdown file outside the library.
    static SessionTarget externalFile(const QString &path);

    Kind kind() const { return m_kind; }
    // Empty unless post.
    const QString &id() const { return m_id; }
    const QString &home() const { return m_home; }
    // The piece folder asked for, if any. None unless post.
    const std::optional<library::PieceFolder> &folder() const { return m_folder; }
    // Empty unless externalFile.
    const QString &filePath() const { return m_filePath; }
    // True for the post case on id in home (texts compared exactly).
    bool isPiece(const QString &id, const QString &home) const;

private:
    friend class EditorSession; // renames the id as the piece folder is renamed
    Kind m_kind = Kind::post;
    QString m_id;
    QString m_home;
    std::optional<library::PieceFolder> m_folder;
    QString m_filePath;
};

// Where a piece's session last saw its folder, and which folder that was.
struct FolderTrail {
    // Its identity none when the folder was never found.
    library::PieceFolder folder;
    QString home;
    // The body the session last loaded or saved (line ends as the editor
    // holds them); none when it never loaded.
    std::optional<QString> lastText;

    // Where that piece is now, by the one follow rule
    // (PostStore::followPiece); none when it left the Home or was never
    // found. Safe on any thread.
    std::optional<library::PieceFolder> follow() const;
};

// saved: the text equals what was last written to or read from disk;
// changed: it differs; failed: the last write failed.
enum class SaveState { saved, changed, failed };

class EditorSession : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString folderPath READ folderPath NOTIFY folderPathChanged)
    Q_PROPERTY(QString text READ text NOTIFY textChanged)
    Q_PROPERTY(model::SaveState saveState READ saveState NOTIFY saveStateChanged)
    Q_PROPERTY(bool conflictAlert READ conflictAlert NOTIFY conflictAlertChanged)
    Q_PROPERTY(bool diskNotUtf8 READ diskNotUtf8 NOTIFY diskNotUtf8Changed)
    Q_PROPERTY(QString keptCopy READ keptCopy NOTIFY keptCopyChanged)
    Q_PROPERTY(bool heldOpen READ heldOpen NOTIFY heldOpenChanged)
    Q_PROPERTY(qint64 loadGeneration READ loadGeneration NOTIFY loadGenerationChanged)
    Q_PROPERTY(QString loadText READ loadText NOTIFY loadTextChanged)
    Q_PROPERTY(std::optional<library::PostStore::CursorState> restoreCursor READ restoreCursor WRITE setRestoreCursor
                   NOTIFY restoreCursorChanged)
    Q_PROPERTY(library::PostStore::CursorState cursor READ cursor WRITE setCursor NOTIFY cursorChanged)
    Q_PROPERTY(QString lastFlushedText READ lastFlushedText NOTIFY lastFlushedTextChanged)
    Q_PROPERTY(bool autosavePending READ autosavePending NOTIFY autosavePendingChanged)
    Q_PROPERTY(bool loadFailed READ loadFailed CONSTANT)
    Q_PROPERTY(bool isOutline READ isOutline NOTIFY isOutlineChanged)

public:
    using CursorState = library::PostStore::CursorState;
    // Called after each write attempt and after a reload: the failure's
    // description when a write failed, none otherwise.
    using ErrorAction = std::function<void(const std::optional<QString> &message)>;

    // Reads the text (and, for a piece, the stored cursor) at once; CR LF
    // becomes LF in a piece's body as in an outside file. An unreadable text
    // opens as "" with loadFailed, and is never written.
    EditorSession(SessionTarget target, std::chrono::milliseconds debounce, QObject *parent = nullptr);
    // Drops a pending autosave (owners flush first when the text matters);
    // a write in flight lands first.
    ~EditorSession() override;

    // A piece's id follows its folder's name (see locatePiece).
    const SessionTarget &target() const { return m_target; }
    std::chrono::milliseconds debounce() const { return m_debounce; }
    // The folder holding the text: the piece folder (<home>/projects/posts/<id>
    // when none is found), or the outside file's folder.
    const QString &folderPath() const { return m_folder.path(); }
    // A piece's session reads and writes the folder it opened, followed by
    // the one follow rule when another program renames, moves or makes it
    // again inside the Home, never a folder that only has the same name or
    // path, nor one that was given its inode number after it was deleted.
    // Answers where it is now, with the folder's identity: the place its
    // reads and writes go through. Moves folderPath and the target's id
    // there; none when it left the Home, which folderLeft then tells, and
    // for an outside file.
    std::optional<library::PieceFolder> locatePiece();
    FolderTrail folderTrail() const;
    // Which folder a piece's session opened, whatever it is called now.
    const std::optional<library::PostStore::FolderIdentity> &folderIdentity() const { return m_folder.identity(); }
    // The two as one place, as last looked at.
    const library::PieceFolder &pieceFolder() const { return m_folder; }
    const QString &text() const
    {
        if (m_gapAt >= 0)
            settleEdits();
        return m_text;
    }
    // The text as it stands, read without gathering it into one string: for
    // readers at every keystroke of a long piece.
    foundation::text::SplitText textRuns() const;
    qsizetype textSize() const { return m_text.size() + (m_gapAt >= 0 ? m_gapText.size() - m_gapReplaces : 0); }
    SaveState saveState() const { return m_saveState; }
    bool conflictAlert() const { return m_conflictAlert; }
    // What the alert stands on: the file on disk was last found to be no
    // UTF-8 text (another program saved it so), which Reload cannot read.
    bool diskNotUtf8() const { return m_diskNotUtf8; }
    // Where the alert stands on a file of this session's save that another
    // program wrote into (or held open for writing) while it had the file's
    // name: its path, kept beside the file; empty otherwise. Cleared with the
    // alert.
    const QString &keptCopy() const { return m_keptCopy; }
    // The last save found another program holding the file open for
    // writing, its text unchanged: no outside change. The file is left as it
    // is, the save is tried again quietly, and onError was told why. Cleared
    // by the next save that writes or meets an outside change.
    bool heldOpen() const { return m_heldOpen; }
    // Counts replacements of the whole text from outside the editor; views
    // reload from loadText when it moves past the value they applied.
    qint64 loadGeneration() const { return m_loadGeneration; }
    QString loadText() const { return m_loadText.toString(text()); }
    const std::optional<CursorState> &restoreCursor() const { return m_restoreCursor; }
    const CursorState &cursor() const { return m_cursor; }
    QString lastFlushedText() const { return m_lastFlushed.toString(text()); }
    // True from an edit until its autosave has run, its write included.
    bool autosavePending() const { return m_autosavePending; }
    bool loadFailed() const { return m_loadFailed; }
    // Whether the piece is an outline by its post.md's type, as read when
    // the session opened or last reloaded: a listing may not have its folder
    // yet (a retitle), or another of its name. False for an outside file.
    bool isOutline() const { return m_isOutline; }
    const ErrorAction &onError() const { return m_onError; }
    // Moves each time lastFlushedText is taken from the disk anew: a write, a
    // reload, Keep Local. A disk text read before the latest move is stale.
    quint64 diskSyncCount() const { return m_diskSyncCount; }

    // Written by the editor views.
    void setCursor(const CursorState &cursor);
    void setRestoreCursor(const std::optional<CursorState> &cursor);
    void dismissConflictAlert();
    // Always notifies.
    void setOnError(ErrorAction action);

    // Stores the editor's text and restarts the autosave wait (also when the
    // text is the same).
    void textDidChange(const QString &text);
    // Moves on at every change of the text, whoever made it.
    quint64 textRevision() const { return m_textRevision; }
    // One edit of the editor, handed over as what it changed: the range
    // [position, position + removed) of the text at revision base became
    // inserted. The text is edited in place, so a keystroke costs its
    // change, not a copy of the whole text. Refused (false, nothing changes)
    // when the text has moved on from base or the range is not in it: the
    // editor then hands over its whole text. Inserted equal to what it
    // replaces (a restyle) changes nothing; any other edit restarts the
    // autosave wait as textDidChange does.
    bool textDidChange(quint64 base, qsizetype position, qsizetype removed, QStringView inserted);
    // The last change of the text, as one span: the text at revision base
    // had removed at position, and added units stand there now.
    struct Edit {
        quint64 base = 0;
        qsizetype position = 0;
        QString removed;
        qsizetype added = 0;
    };
    // The change that made the text's revision.
    std::optional<Edit> editMakingThisRevision() const
    {
        return m_lastEdit && m_lastEdit->base + 1 == m_textRevision ? m_lastEdit : std::nullopt;
    }
    // changed <-> saved as text meets lastFlushedText; failed stays.
    void updateSaveState();
    // Cancels the autosave, lets a write in flight land, and writes the text
    // when it differs from lastFlushedText; the text is on disk when it
    // answers true. False when the write failed, or when another program
    // saved the file while it was being replaced (its save is put back and
    // the alert raised), or when the folder found is another than the one
    // the session holds (the piece made again at its place) and its post.md
    // no longer holds lastFlushedText (the alert raised, as by the autosave's
    // check). Does not look at conflictAlert: an explicit save writes
    // regardless.
    bool flush();
    // The pending autosave, if any, is dropped without a write (a write
    // already in flight still lands).
    void cancelAutosave();
    // True while the editor's text may be nowhere on disk: unsaved edits, or
    // an outside change the writer has not answered.
    bool holdsUnsavedText() const;
    // For a quit that cannot wait for the writer's answer: writes the text
    // beside its file as "<name>.conflict-<yyyyMMdd-HHmmss>.md" (-2, -3 ...
    // when taken), never replacing anything and leaving the file itself as
    // it is. Answers the path written. Throws foundation::Error.
    QString writeConflictCopy(const QDateTime &now = QDateTime::currentDateTime());
    // Waits until every session's write in flight is on disk (its outcome
    // reaches its session later, on the main thread): for writes of the same
    // files that do not go through a session.
    static void waitForWrites();
    // The guard before any write the writer did not ask for (a library
    // action's flush, a window closing): lets a write in flight land, then
    // true when the alert stands, or when the disk's text differs from both
    // lastFlushedText and text, which raises the alert. False without reading
    // when there is nothing to write. The autosave makes the same check on
    // the writer thread.
    bool diskChangedUnderneath();
    // The text now on disk (for a piece, its body): raises the alert unless
    // it equals lastFlushedText or text.
    void diskDidChange(const QString &diskText);
    // The file on disk cannot be read as UTF-8 text: another program saved
    // it so, and it is never replaced unseen. Raises the alert (diskNotUtf8),
    // unless the text never loaded.
    void diskIsNotUtf8();
    // The alert's "Reload": the disk's text replaces the editor's; the
    // cursor follows the writer's words through the change. A file that is
    // no UTF-8 text changes nothing, and the alert stands (diskNotUtf8).
    void reloadFromDisk();
    // The alert's "Keep Local": the editor's text stays, to be written at the
    // next flush. A file that is no UTF-8 text is set aside at once, its bytes
    // kept beside it under a name of their own (for a piece
    // PostStore::writeTextAside, under the front matter last read), and the
    // editor's text written in its place; the alert stands while that fails.
    void keepLocal();
    // How every text from outside the library is read: strict UTF-8 with a
    // leading byte-order mark dropped and CR LF turned into LF (a lone CR
    // stays). Throws foundation::fs::FileError.
    static QString readOutsideFile(const QString &path);

    // Replaces the whole text and saves it at once, the cursor following the
    // writer's words through edit, the span that changed when the caller
    // knows it (else the one the two texts differ in). False when the text
    // never loaded (nothing changes) or the write failed.
    bool replaceText(const QString &text, const std::optional<foundation::text::Change> &edit = std::nullopt);
    // The span the last whole-text replacement changed, as its caller told
    // it; none after a reload from disk.
    const std::optional<foundation::text::Change> &replacedSpan() const { return m_replacedSpan; }
    // The diff the last whole-text replacement (a reload too) followed the
    // cursor by, from the text before it to the text after: an editor
    // carries its own place by the same one. None before the first.
    const foundation::text::TextDiff *replacement() const { return m_replacement.get(); }

signals:
    // The piece folder was found under another name, the piece's id (before
    // folderPathChanged), and so under another path.
    void pieceRenamed(const QString &previousID);
    // A look for the piece's folder (a read, a write, an answer to the
    // disk-change question) found that it left the Home.
    void folderLeft();
    // Also when the folder at the same path is another one (the piece made
    // again in place).
    void folderPathChanged();
    void textChanged();
    void saveStateChanged();
    void conflictAlertChanged();
    void diskNotUtf8Changed();
    void keptCopyChanged();
    void heldOpenChanged();
    void loadGenerationChanged();
    void loadTextChanged();
    void restoreCursorChanged();
    void cursorChanged();
    void lastFlushedTextChanged();
    void autosavePendingChanged();
    void onErrorChanged();
    void isOutlineChanged();

private:
    // One write as the writer thread runs it: plain values only.
    struct WriteRequest {
        SessionTarget target;
        QString text;
        // Read whole on the writer thread.
        EarlierText lastFlushed;
        // The autosave's guard: a text on disk that is neither
        // lastFlushedText nor text is an outside change, not overwritten.
        bool checkDiskFirst = false;
        CursorState cursor;
        FolderTrail folder; // a piece's, its lastText taken from lastFlushed
    };
    struct WriteOutcome {
        enum class Kind { written, outsideChange, failed, heldOpen };
        Kind kind = Kind::failed;
        QString error; // failed only
        // A piece's: the folder written or looked at, when one was found.
        std::optional<library::PieceFolder> folder;
        // A piece's folder had left the Home.
        bool left = false;
        // outsideChange: the file on disk is no UTF-8 text.
        bool notUtf8 = false;
        // A piece's written: the front matter block written above the text.
        QString frontMatter;
        // outsideChange: where a file of this save that another program
        // wrote into was kept.
        QString keptAs;
    };

    // notUtf8, when given, is set when the file is there but no UTF-8 text.
    std::optional<QString> readTargetText(bool *notUtf8 = nullptr);
    std::optional<CursorState> readTargetCursor();
    // The body of post.md in the piece folder, read in it held open only
    // while it is that folder (CR LF as LF), and its type taken as the
    // piece's; none when unreadable.
    std::optional<QString> readPieceIn(const library::PieceFolder &folder);
    // Takes now as the piece folder's place: only what the follow rule
    // answered, or the folder a write landed in. Its identity is kept where
    // now knows none.
    void adoptFolder(const library::PieceFolder &now);
    WriteRequest writeRequest(bool checkDiskFirst) const;
    // On any thread: writes the piece body under its front matter (and the
    // cursor beside it) or the outside file. Never throws.
    static WriteOutcome writeToDisk(const WriteRequest &request);
    void applyWrite(const WriteOutcome &outcome, const EarlierText &written);
    // Keep Local on a file that is no UTF-8 text: its bytes kept beside it,
    // the editor's text written in its place. False when it read as text.
    bool keepLocalAside();
    // Waits for the write in flight, if any, and applies its outcome.
    void settleWrite();
    void writeFinished();
    void updateAutosavePending();
    // After each edit of the editor: the save state, and the autosave wait
    // started again.
    void edited();
    // Whether the text is lastFlushedText; compares only where the edits
    // since it was taken fell.
    bool textIsSaved() const { return m_lastFlushed.isNow(textRuns()); }
    void gatherEdit(qsizetype position, qsizetype removed, QStringView inserted);
    // The earlier texts follow an edit of the text, just before it is made.
    void followEdit(qsizetype position, qsizetype removed, qsizetype added);
    void settleEdits() const;
    // The autosave timer ran out: writes, or waits on if an edit came since.
    void waitRanOut();
    void autosave();
    void bumpLoadGeneration();
    // The cursor (and the one a new view restores) moved through the change
    // from the text to next (edit, when known), before next replaces it.
    void followCursorInto(const QString &next, const std::optional<foundation::text::Change> &edit);
    void reportError(const std::optional<QString> &message);

    void setText(const QString &text);
    void setSaveState(SaveState state);
    void setConflictAlert(bool alert);
    void setDiskNotUtf8(bool notUtf8);
    void setKeptCopy(const QString &path);
    void setHeldOpen(bool held);
    QString heldOpenMessage() const;
    void setLoadText(const QString &text);
    void setLastFlushedText(const QString &text);
    void setAutosavePending(bool pending);
    SessionTarget m_target;
    const std::chrono::milliseconds m_debounce;
    // The folder it holds: the piece's, or the outside file's (no identity).
    library::PieceFolder m_folder{QString()};
    // The text is m_text with [m_gapAt, m_gapAt + m_gapReplaces) replaced by
    // m_gapText, the edits gathered since it was last read whole (none when
    // m_gapAt is -1). Its buffer is the session's alone but while a write
    // reads it: the texts it once was are kept as where they differ.
    mutable QString m_text;
    mutable QString m_gapText;
    mutable qsizetype m_gapAt = -1;
    mutable qsizetype m_gapReplaces = 0;
    quint64 m_textRevision = 0;
    std::optional<Edit> m_lastEdit;
    SaveState m_saveState = SaveState::saved;
    bool m_conflictAlert = false;
    bool m_diskNotUtf8 = false;
    QString m_keptCopy;
    bool m_heldOpen = false;
    // Tries the save again while the file is held open for writing.
    QTimer m_heldRetry;
    // A piece's front matter block as last read or written: what a text
    // kept over a post.md that is no UTF-8 text is written under.
    QString m_frontMatter;
    qint64 m_loadGeneration = 0;
    EarlierText m_loadText;
    std::optional<CursorState> m_restoreCursor;
    std::optional<foundation::text::Change> m_replacedSpan;
    std::shared_ptr<const foundation::text::TextDiff> m_replacement;
    CursorState m_cursor;
    EarlierText m_lastFlushed;
    QTimer m_autosave;
    std::chrono::steady_clock::time_point m_lastEditAt;
    bool m_autosavePending = false;
    // The write in flight and the text it writes.
    QFutureWatcher<WriteOutcome> m_write;
    bool m_writing = false;
    EarlierText m_writingText;
    // The wait ended while a write was in flight: autosave again after it.
    bool m_autosaveAgain = false;
    bool m_loadFailed = false;
    bool m_isOutline = false;
    quint64 m_diskSyncCount = 0;
    ErrorAction m_onError;
};

} // namespace model
