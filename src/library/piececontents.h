#pragma once
// What lies inside a piece folder: post.md's body under its front matter, the
// single front matter keys written by the program (Micropub URL, first-draft
// statistics, pass state), the outline-to-post rewrite, the editor's cursor
// state, the pass-start snapshots, research notes and dropped images.
//
// Synchronous and stateless. Every file is written with the one atomic write
// (a rewrite of post.md keeps its mode); create-only names never replace a
// file. What is written into a piece folder handed in as a PieceFolder goes
// through that folder held open (PieceFolder::open: only while it is the
// folder of its identity, when that is known, and never through a link),
// so a folder put at its path meanwhile is never written. Folders inside a
// piece that are symbolic links (passes/, research/, assets/) are refused,
// never written through. Missing pieces (also another folder at the path
// of a known identity) throw library::StoreError fileReadNoSuchFile; file
// failures throw foundation::fs::FileError.

#include "foundation/error.h"
#include "foundation/fs.h"
#include "library/frontmatter.h"
#include "library/passkind.h"
#include "library/piecefolder.h"
#include "library/storeerror.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <optional>

namespace library::PostStore {

// A refused image drop; the message is what the writer is shown.
class IngestError : public foundation::Error {
public:
    using Error::Error;
    // The refusal of a drop into a piece folder no longer at its place:
    // moved (another program renamed it), or gone from the library.
    static QString folderLeft();
};

// A refused research note: unknown piece, a name two pieces share, or
// research/ is a symbolic link. Carries the card store's messages.
class ResearchNoteError : public foundation::Error {
public:
    using Error::Error;
};

// The editor's selection and scroll position, kept in .pennora-state.json.
struct CursorState {
    qint64 selectionLocation = 0;
    qint64 selectionLength = 0;
    double scrollOffset = 0;

    bool operator==(const CursorState &) const = default;

    // Compact JSON with the three keys; none when scrollOffset is not finite.
    std::optional<QByteArray> encode() const;
    // The object with the three keys (whole-number selection values); any
    // other shape gives none.
    static std::optional<CursorState> decode(const QByteArray &json);
};

// What readPiece answers: the flags as PostFrontmatter::frontmatterFlags reads them
// (defaults for missing or unknown values) and the body.
struct PieceContents {
    QString folder;
    Post::PassState passState = Post::PassState::firstDraft;
    Post::Origin origin = Post::Origin::writer;
    Post::ContentType type = Post::ContentType::post;
    QString body;
    // The front matter block as read ("" when there is none).
    QString frontMatter;
};

struct PassSnapshot {
    PassKind kind;
    QString text;
};

// The pass clock's bump (the Home, the piece's content type). The library
// model passes the review store's LearningPassClock::bumpPassCount.
using PassCountBump = std::function<void(const QString &home, Post::ContentType type)>;

inline const QString &kPostFileName = PieceFolder::postFileName;

// Throws StoreError fileReadNoSuchFile when there is no piece folder or no
// post.md; any other read failure (permission, bytes that are not UTF-8) is
// thrown as the FileError it is.
PieceContents readPiece(const QString &id, const QString &home);
// readPiece of the piece folder at folder itself. The operations below that
// end in "In" likewise work on the folder handed in, never one looked up by
// name; those given an id look it up with findPieceFolder (a name two
// readable pieces share is refused with SharedNameError, or answers none).
PieceContents readPieceIn(const QString &folder);
// The same in the folder held open, only while it is that folder (another
// folder at its path is no piece: fileReadNoSuchFile). Those below that
// take a PieceFolder read so too.
PieceContents readPieceIn(const PieceFolder &folder);

// The body of post.md (the whole text when there is no front matter block);
// none on any failure.
std::optional<QString> readText(const QString &id, const QString &home);

// readText of the piece folder at folder itself, not looked up by id.
std::optional<QString> readTextIn(const QString &folder);
std::optional<QString> readTextIn(const PieceFolder &folder);

// The title of the piece folder at folder as the library scan reads it;
// none when its post.md cannot be read.
std::optional<QString> readTitleIn(const QString &folder);
// The same read in the folder held open, only while it is that folder.
std::optional<QString> readTitleIn(const PieceFolder &folder);

// Replaces the body, keeping the front matter; type, pass_state and origin are
// written as the piece reads (a block is created when there is none).
void writeText(const QString &id, const QString &body, const QString &home);

// What writeTextIn did. heldOpen: another program holds post.md open for
// writing, and it was left alone.
enum class TextWrite { written, refused, changedMeanwhile, heldOpen };
// writeText into the piece folder itself, for a post.md another program may
// save at any moment. refuse sees the body on disk first; true leaves the
// file alone. The new file replaces the one read only while it is still that
// file and no other program holds it open for writing; when only the front
// matter changed meanwhile (this program's own writes), it is written again
// under it, a few times at most. frontMatter, when given, receives the block
// written above the body; keptAs the path of a file of this write that
// another program wrote into and that was kept beside post.md
// (foundation::fs::replaceIfUnchanged).
TextWrite writeTextIn(const PieceFolder &folder, const QString &body,
                      const std::function<bool(const QString &diskBody)> &refuse = {}, QString *frontMatter = nullptr,
                      QString *keptAs = nullptr);

// For a post.md another program saved with bytes that are not UTF-8 text:
// those bytes are kept beside it, byte for byte and create-only, as
// "post.not-utf8-<yyyyMMdd-HHmmss>.md" (-2, -3 ... when taken), and then
// body under frontMatter (the block last read from it, every key in its
// place; type, pass_state and origin written as it reads them) replaces it
// while it is still the file kept. unneeded: post.md reads as UTF-8 text
// now, and nothing is written. changedMeanwhile: another save landed in
// between and stays (foundation::fs::replaceKeepingAside). Throws as
// writeTextIn.
foundation::fs::KeptAside writeTextAside(const PieceFolder &folder, const QString &frontMatter, const QString &body,
                                         const QDateTime &now = QDateTime::currentDateTime());

// How long a file of an interrupted save is left alone: a younger one may
// be a save still under way.
inline constexpr std::chrono::seconds kSaveLeftoverAge{60 * 60};
// How old the newest leftover of post.md must be before it is put back in
// the place of a missing post.md.
inline constexpr std::chrono::seconds kInterruptedSaveAge{10};

// Settles what interrupted saves left in the piece folder itself: regular
// files named as the atomic write names its temps
// (foundation::fs::isAtomicWriteTempName) or as a save names post.md moved
// aside (foundation::fs::isMovedAsideName), last changed more than
// kSaveLeftoverAge ago. One of post.md is removed when it holds post.md's
// bytes, and otherwise kept beside it as
// "post.conflict-<yyyyMMdd-HHmmss>.md" (its own time; -2, -3 ... when
// taken, never replacing), which the log reports; any other is removed.
// Nothing else, nothing below the folder, no link. Failures are passed over.
//
// First, when the folder has no post.md but leftovers of post.md (a save
// cut off between moving post.md aside and linking its new text in), the
// save's new text is put back as post.md, create-only, and the log says so:
// told from the old text by its name (the one not moved aside), or, where
// an older build named both as temps, the newest of them. The others stay
// for the rule above. That waits while the new text is younger than
// kInterruptedSaveAge or a save of this process writes in the folder
// (restoreLater: the caller looks again later).
enum class LeftoverSweep { settled, restored, restoreLater };
LeftoverSweep removeSaveLeftovers(const QString &pieceFolder);
// The same rule in a folder of the application's own (its data folder,
// where session-pieces.json, sessions.json and the others are written): the
// regular files named as the atomic write names its temps, last changed more
// than kSaveLeftoverAge ago, are removed. Nothing else (a record set aside
// as unreadable stays), nothing below the folder, no link. Failures are
// passed over.
void removeWriteLeftovers(const QString &folder);

// Writes .pennora-state.json; every failure is ignored.
void writeCursorState(qint64 selectionLocation, qint64 selectionLength, const QString &id, const QString &home,
                      double scrollOffset);
// The stored cursor state; none when missing or undecodable.
std::optional<CursorState> readCursorState(const QString &id, const QString &home);
// The same two for the piece folder itself.
void writeCursorStateIn(const PieceFolder &folder, const CursorState &cursor);
std::optional<CursorState> readCursorStateIn(const QString &folder);
std::optional<CursorState> readCursorStateIn(const PieceFolder &folder);

// Sets micropub_url. A URL holding a line break is refused (FileError EINVAL):
// it would add lines to the front matter.
void recordMicropubURL(const QString &id, const QString &url, const QString &home);
void recordMicropubURLIn(const PieceFolder &folder, const QString &url);

// Writes passes/pass-1.md or passes/pass-2.md, replacing the earlier one.
void writePassSnapshot(const QString &id, PassKind kind, const QString &text, const QString &home);
void writePassSnapshotIn(const PieceFolder &folder, PassKind kind, const QString &text);

// The newer of the two snapshots by modification time (Pass 1 on a tie);
// none when there is none or it cannot be read.
std::optional<PassSnapshot> latestPassSnapshot(const QString &id, const QString &home);
std::optional<PassSnapshot> latestPassSnapshotIn(const QString &folder);
std::optional<PassSnapshot> latestPassSnapshotIn(const PieceFolder &folder);

// Makes an outline piece a post: type: post with the piece's pass_state and
// origin written as it reads them, every other key kept in its place; with
// convert the body goes through OutlineNode::postTextFromOutline.
void rewriteAsPost(const QString &id, bool convert, const QString &home);
void rewriteAsPostIn(const PieceFolder &folder, bool convert);

// Captures the statistics of text into an untouched writer first draft.
// True when they were written.
bool writeDraftStats(const QString &id, const QString &text, const QString &home,
                     const QDateTime &now = QDateTime::currentDateTime());
bool writeDraftStatsIn(const PieceFolder &folder, const QString &text,
                       const QDateTime &now = QDateTime::currentDateTime());

// Raises the pass state after a finished Pass and then counts the Pass with
// bumpPassCount (failures of the count are ignored; an empty function counts
// nothing). The write's failure is thrown and nothing is counted.
Post::PassState advancePassState(const QString &id, PassKind kind, const QString &home,
                                 const PassCountBump &bumpPassCount);
// home: where the Pass is counted.
Post::PassState advancePassStateIn(const PieceFolder &folder, PassKind kind, const QString &home,
                                   const PassCountBump &bumpPassCount);

// Stores a kept research note in the research/ folder of the piece folder
// pieceFolder (which must hold post.md) under a new name
// "<yyyyMMdd>-<slug of title>[-N].md" and answers that name. Which folder a
// note goes to is the caller's: see review::ResearchNotes. Throws
// ResearchNoteError ("piece not found: " also for another folder at the
// path of a known identity), FileError.
QString writeResearchNoteIn(const PieceFolder &pieceFolder, const QString &title, const QString &url,
                            const QString &quote, const QString &note,
                            const QDateTime &now = QDateTime::currentDateTime());

// The same, but a note the folder keeps already (as keptResearchNoteIn
// finds it, looked for in the folder held for the write) is not written
// again: that file's name is the answer.
QString keepResearchNoteIn(const PieceFolder &pieceFolder, const QString &title, const QString &url,
                           const QString &quote, const QString &note,
                           const QDateTime &now = QDateTime::currentDateTime());

// The name of the note in pieceFolder's research/ folder that keeps this very
// note (its title, url, quote and note, as writeResearchNoteIn writes them,
// kept on any day; the first name in order); none when there is none. Reads
// only; never throws.
std::optional<QString> keptResearchNoteIn(const PieceFolder &pieceFolder, const QString &title, const QString &url,
                                          const QString &quote, const QString &note);

// Copies a dropped image into <pieceFolder>/assets under a new name and
// answers "assets/<name>". Throws IngestError for a refused drop: folderLeft
// when the piece folder is no longer at its path (nothing there, a link, or
// not the piece's identity), "not a plain folder" when assets/ is a link or
// no folder (looked at again right before the copy); and FileError for a
// piece folder that cannot be opened otherwise, or a failed copy (which
// leaves nothing behind).
QString ingestImage(const QUrl &source, const PieceFolder &pieceFolder);

} // namespace library::PostStore
