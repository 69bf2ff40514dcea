#include "model/editorsession.h"

#include "foundation/dates.h"
#include "foundation/error.h"
#include "foundation/fs.h"
#include "foundation/notify.h"
#include "foundation/text.h"
#include "foundation/textdiff.h"
#include "foundation/threadpools.h"
#include "library/piececontents.h"
#include "library/poststore.h"
#include "library/storeerror.h"

#include <QFileInfo>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cerrno>

namespace model {

namespace PostStore = library::PostStore;
namespace fs = foundation::fs;
using namespace Qt::StringLiterals;

namespace {

// One writer thread for every session: a write is never overtaken by a later
// one, and the main thread never waits for the disk while the writer types.
QThreadPool *writerPool()
{
    static QThreadPool *const pool = foundation::namedPool("session writes", {.maxThreads = 1});
    return pool;
}

QString withLineFeeds(QString text)
{
    text.replace(u"\r\n"_s, u"\n"_s);
    return text;
}

// How often a write looks for its piece's folder when another folder took
// its path between the look and the write.
constexpr int kFolderLooks = 3;

// How soon a save that found its file held open for writing tries again (at
// the least: never sooner than the autosave's own wait).
constexpr std::chrono::milliseconds kHeldRetry{250};

// "<stem>.<tag>-<yyyyMMdd-HHmmss>", fit for a name ending ".md" beside the
// file fileName.
QString besideBase(const QString &fileName, const QString &tag, const QDateTime &now)
{
    const qsizetype dot = fileName.lastIndexOf(u'.');
    const QString stem = dot > 0 ? fileName.left(dot) : fileName;
    return fs::fitFileBase(stem + u'.' + tag + u'-' + foundation::dates::localStamp(now, u"yyyyMMdd-HHmmss"_s),
                           u"md"_s);
}

} // namespace

SessionTarget SessionTarget::post(const QString &id, const QString &home, std::optional<library::PieceFolder> folder)
{
    SessionTarget target;
    target.m_kind = Kind::post;
    target.m_id = folder ? QFileInfo(folder->path()).fileName() : id;
    target.m_home = home;
    target.m_folder = std::move(folder);
    return target;
}

SessionTarget SessionTarget::externalFile(const QString &path)
{
    SessionTarget target;
    target.m_kind = Kind::externalFile;
    target.m_filePath = path;
    return target;
}

bool SessionTarget::isPiece(const QString &id, const QString &home) const
{
    return m_kind == Kind::post && m_id == id && m_home == home;
}

std::optional<library::PieceFolder> FolderTrail::follow() const
{
    return PostStore::followPiece(folder, PostStore::lookInHome(home, [this](const QString &body) {
                                      return lastText && withLineFeeds(body) == *lastText;
                                  }));
}

EditorSession::EditorSession(SessionTarget target, std::chrono::milliseconds debounce, QObject *parent)
    : QObject(parent), m_target(std::move(target)), m_debounce(debounce)
{
    m_autosave.setSingleShot(true);
    connect(&m_autosave, &QTimer::timeout, this, &EditorSession::waitRanOut);
    m_heldRetry.setSingleShot(true);
    connect(&m_heldRetry, &QTimer::timeout, this, &EditorSession::autosave);
    connect(&m_write, &QFutureWatcherBase::finished, this, &EditorSession::writeFinished);

    std::optional<QString> loaded;
    if (m_target.kind() == SessionTarget::Kind::externalFile) {
        m_folder = library::PieceFolder(QFileInfo(m_target.filePath()).absolutePath());
        loaded = readTargetText();
    } else {
        // The folder handed in, or, with only a name, the one piece folder
        // of that name.
        const std::optional<QString> found = m_target.folder() ? std::optional<QString>(m_target.folder()->path())
                                                               : PostStore::folderPath(m_target.id(), m_target.home());
        // From here on the folder is known by what it is, not by its name:
        // the one handed in, or the one found there now.
        std::optional<PostStore::FolderIdentity> identity;
        if (m_target.folder() && m_target.folder()->identity())
            identity = m_target.folder()->identity();
        else if (found)
            identity = PostStore::folderIdentity(*found);
        m_folder = library::PieceFolder(found.value_or(PostStore::rootPath(m_target.home(), PostStore::Root::projects)
                                                       + u"/posts/"_s + m_target.id()),
                                        identity);
        if (identity) {
            // Read where the identity was just taken: there is nothing to
            // follow yet.
            loaded = readPieceIn(pieceFolder());
            // Also for an unreadable text: the caret file stands on its own.
            m_restoreCursor = PostStore::readCursorStateIn(pieceFolder());
        }
    }
    if (loaded)
        m_text = *loaded;
    else
        m_loadFailed = true;
}

EditorSession::~EditorSession()
{
    // Its outcome has no one left to tell, but a session opened next on the
    // same file must find it on disk.
    if (m_writing)
        m_write.waitForFinished();
}

FolderTrail EditorSession::folderTrail() const
{
    return FolderTrail{pieceFolder(), m_target.home(),
                       m_loadFailed ? std::nullopt : std::optional<QString>(lastFlushedText())};
}

std::optional<library::PieceFolder> EditorSession::locatePiece()
{
    if (m_target.kind() != SessionTarget::Kind::post)
        return std::nullopt;
    const std::optional<library::PieceFolder> now = folderTrail().follow();
    if (now)
        adoptFolder(*now);
    else if (folderIdentity())
        emit folderLeft();
    return now;
}

void EditorSession::adoptFolder(const library::PieceFolder &now)
{
    const bool another = now.identity() && !library::PieceFolder::isSameFolder(now.identity(), m_folder.identity());
    const QString previousPath = m_folder.path();
    m_folder = library::PieceFolder(now.path(), now.identity() ? now.identity() : m_folder.identity());
    if (now.path() == previousPath) {
        if (another)
            emit folderPathChanged();
        return;
    }
    const QString previousID = std::exchange(m_target.m_id, QFileInfo(now.path()).fileName());
    // The id first: whoever keeps it must hold the new one before anything
    // looks at the piece again.
    if (m_target.m_id != previousID)
        emit pieceRenamed(previousID);
    emit folderPathChanged();
}

std::optional<QString> EditorSession::readTargetText(bool *notUtf8)
{
    try {
        if (m_target.kind() == SessionTarget::Kind::post) {
            const std::optional<library::PieceFolder> folder = locatePiece();
            if (!folder)
                return std::nullopt;
            PostStore::PieceContents contents = PostStore::readPieceIn(*folder);
            m_frontMatter = std::move(contents.frontMatter);
            // The editor's document keeps no CR LF pairs, so the text it hands
            // back would differ from one read with them: the session holds
            // what the editor can hold. A lone CR stays.
            contents.body.replace(u"\r\n"_s, u"\n"_s);
            return std::move(contents.body);
        }
        // A file that is not UTF-8 (or a symbolic link, which a rewrite would
        // replace) does not load.
        return readOutsideFile(m_target.filePath());
    } catch (const fs::FileError &error) {
        if (notUtf8 && error.code() == EILSEQ)
            *notUtf8 = true;
    } catch (const std::exception &) {}
    return std::nullopt;
}

QString EditorSession::readOutsideFile(const QString &path)
{
    QString text = foundation::fs::readUtf8File(path);
    text.replace(u"\r\n"_s, u"\n"_s);
    return text;
}

std::optional<QString> EditorSession::readPieceIn(const library::PieceFolder &folder)
{
    try {
        PostStore::PieceContents contents = PostStore::readPieceIn(folder);
        foundation::storeAndNotify(*this, m_isOutline, contents.type == library::Post::ContentType::outline,
                                   &EditorSession::isOutlineChanged);
        m_frontMatter = std::move(contents.frontMatter);
        contents.body.replace(u"\r\n"_s, u"\n"_s);
        return std::move(contents.body);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

std::optional<EditorSession::CursorState> EditorSession::readTargetCursor()
{
    if (m_target.kind() != SessionTarget::Kind::post)
        return std::nullopt;
    const std::optional<library::PieceFolder> folder = locatePiece();
    return folder ? PostStore::readCursorStateIn(*folder) : std::nullopt;
}

EditorSession::WriteRequest EditorSession::writeRequest(bool checkDiskFirst) const
{
    // The text's buffer is shared, not copied: the edits that come while the
    // write runs gather apart from it.
    return WriteRequest{m_target,       text(),   m_lastFlushed,
                        checkDiskFirst, m_cursor, FolderTrail{pieceFolder(), m_target.home(), std::nullopt}};
}

EditorSession::WriteOutcome EditorSession::writeToDisk(const WriteRequest &request)
{
    using Kind = WriteOutcome::Kind;
    const QString lastFlushedText = request.lastFlushed.toString(request.text);
    const auto isOutsideText = [&](const QString &disk) { return disk != lastFlushedText && disk != request.text; };
    // A replacement that met another program holding the file open for
    // writing puts the file back; while its text is still the one last
    // saved, nothing changed: that program has not written (yet).
    const auto stillHolds = [&](const std::function<QString()> &read) {
        try {
            return read() == lastFlushedText;
        } catch (const std::exception &) {
            return false;
        }
    };
    try {
        if (request.target.kind() == SessionTarget::Kind::externalFile) {
            const QString path = request.target.filePath();
            // A file that is gone is written anew (create-only); anything
            // else that cannot be read as text is replaced as it stands.
            std::optional<fs::FileStamp> expected;
            std::optional<QByteArray> expectedBytes;
            try {
                fs::FileStamp stamp;
                QByteArray bytes;
                const QString disk = withLineFeeds(fs::readUtf8File(path, fs::kNoReadCap, &stamp, nullptr, &bytes));
                if (request.checkDiskFirst && isOutsideText(disk))
                    return {Kind::outsideChange, {}, {}, false, false, {}, {}};
                expected = stamp;
                expectedBytes = std::move(bytes);
            } catch (const fs::FileError &error) {
                // Another program saved the file in an encoding this text
                // cannot be compared with: an outside change, never replaced
                // unseen.
                if (error.code() == EILSEQ)
                    return {Kind::outsideChange, {}, {}, false, true, {}, {}};
                if (error.code() != ENOENT)
                    expected = fs::entryStamp(path);
            }
            // A rewrite keeps the file's mode.
            QString keptAs;
            switch (fs::replaceIfUnchanged(path, request.text.toUtf8(), expected, expectedBytes, &keptAs)) {
            case fs::Replace::done: return {Kind::written, {}, {}, false, false, {}, {}};
            case fs::Replace::heldOpen: return {Kind::heldOpen, {}, {}, false, false, {}, {}};
            case fs::Replace::changedMeanwhile: break;
            }
            if (keptAs.isEmpty() && stillHolds([&] { return withLineFeeds(readOutsideFile(path)); }))
                return {Kind::heldOpen, {}, {}, false, false, {}, {}};
            return {Kind::outsideChange, {}, {}, false, false, {}, keptAs};
        }

        // The folder this session opened, never the piece looked up again
        // by its id: another piece may have taken that name meanwhile. It is
        // written through the folder the rule found, held open: a folder put
        // at its path after the look is never written.
        FolderTrail trail = request.folder;
        trail.lastText = lastFlushedText;
        for (int look = 1;; ++look) {
            const std::optional<library::PieceFolder> folder = trail.follow();
            if (!folder) {
                const library::StoreError left(library::StoreError::Code::fileReadNoSuchFile, request.target.id());
                return {Kind::failed, left.message(), std::nullopt, true, false, {}, {}};
            }
            // Another folder than the one the session holds (the piece made
            // again at its place) is written, flush or autosave, only while
            // the post.md read in the very folder held for the write still
            // holds the last saved text: else it may be another piece's.
            const bool check =
                request.checkDiskFirst
                || !library::PieceFolder::isSameFolder(folder->identity(), request.folder.folder.identity());
            try {
                QString frontMatter;
                QString keptAs;
                const PostStore::TextWrite written = PostStore::writeTextIn(
                    *folder, request.text,
                    [&](const QString &disk) { return check && isOutsideText(withLineFeeds(disk)); }, &frontMatter,
                    &keptAs);
                if (written == PostStore::TextWrite::heldOpen
                    || (written == PostStore::TextWrite::changedMeanwhile && keptAs.isEmpty()
                        && stillHolds([&] { return withLineFeeds(PostStore::readTextIn(*folder).value()); })))
                    return {Kind::heldOpen, {}, folder, false, false, {}, {}};
                if (written != PostStore::TextWrite::written)
                    return {Kind::outsideChange, {}, folder, false, false, {}, keptAs};
                PostStore::writeCursorStateIn(*folder, request.cursor);
                return {Kind::written, {}, folder, false, false, std::move(frontMatter), {}};
            } catch (const fs::FileError &error) {
                // Saved elsewhere as bytes that are no UTF-8 text: an outside
                // change, not a failed save.
                if (error.code() == EILSEQ)
                    return {Kind::outsideChange, {}, folder, false, true, {}, {}};
                throw;
            } catch (const library::StoreError &error) {
                // Another folder came to its path since the look: look again.
                if (error.code() != library::StoreError::Code::fileReadNoSuchFile || look == kFolderLooks)
                    throw;
            }
        }
    } catch (const std::exception &error) {
        return {Kind::failed, foundation::describe(error), {}, false, false, {}, {}};
    }
}

void EditorSession::setCursor(const CursorState &cursor)
{
    foundation::storeAndNotify(*this, m_cursor, cursor, &EditorSession::cursorChanged);
}

void EditorSession::setRestoreCursor(const std::optional<CursorState> &cursor)
{
    foundation::storeAndNotify(*this, m_restoreCursor, cursor, &EditorSession::restoreCursorChanged);
}

void EditorSession::dismissConflictAlert()
{
    setConflictAlert(false);
}

void EditorSession::setOnError(ErrorAction action)
{
    m_onError = std::move(action);
    emit onErrorChanged();
}

void EditorSession::setText(const QString &text)
{
    const QString &now = this->text();
    if (now == text)
        return;
    const foundation::text::Change change = foundation::text::changeBetween(now, text);
    m_lastEdit = Edit{m_textRevision, change.start, now.mid(change.start, change.removed), change.added};
    followEdit(change.start, change.removed, change.added);
    m_text = text;
    ++m_textRevision;
    emit textChanged();
}

void EditorSession::setSaveState(SaveState state)
{
    foundation::storeAndNotify(*this, m_saveState, state, &EditorSession::saveStateChanged);
}

void EditorSession::setConflictAlert(bool alert)
{
    if (!alert)
        setKeptCopy(QString());
    foundation::storeAndNotify(*this, m_conflictAlert, alert, &EditorSession::conflictAlertChanged);
}

void EditorSession::setKeptCopy(const QString &path)
{
    foundation::storeAndNotify(*this, m_keptCopy, path, &EditorSession::keptCopyChanged);
}

void EditorSession::setHeldOpen(bool held)
{
    if (!held)
        m_heldRetry.stop();
    foundation::storeAndNotify(*this, m_heldOpen, held, &EditorSession::heldOpenChanged);
}

QString EditorSession::heldOpenMessage() const
{
    const QString name = m_target.kind() == SessionTarget::Kind::externalFile
                             ? QFileInfo(m_target.filePath()).fileName()
                             : PostStore::kPostFileName;
    return u"Another program holds %1 open for writing — it is saved once that program lets it go."_s.arg(name);
}

void EditorSession::setDiskNotUtf8(bool notUtf8)
{
    foundation::storeAndNotify(*this, m_diskNotUtf8, notUtf8, &EditorSession::diskNotUtf8Changed);
}

void EditorSession::setLoadText(const QString &text)
{
    const bool changed = !m_loadText.equals(textRuns(), text);
    m_loadText = EarlierText::of(text, textRuns());
    if (changed)
        emit loadTextChanged();
}

void EditorSession::setLastFlushedText(const QString &text)
{
    const bool changed = !m_lastFlushed.equals(textRuns(), text);
    m_lastFlushed = EarlierText::of(text, textRuns());
    if (changed)
        emit lastFlushedTextChanged();
}

void EditorSession::setAutosavePending(bool pending)
{
    foundation::storeAndNotify(*this, m_autosavePending, pending, &EditorSession::autosavePendingChanged);
}

void EditorSession::bumpLoadGeneration()
{
    ++m_loadGeneration;
    emit loadGenerationChanged();
}

void EditorSession::reportError(const std::optional<QString> &message)
{
    if (m_onError)
        m_onError(message);
}

void EditorSession::textDidChange(const QString &text)
{
    setText(text);
    edited();
}

bool EditorSession::textDidChange(quint64 base, qsizetype position, qsizetype removed, QStringView inserted)
{
    const qsizetype size = textSize();
    if (base != m_textRevision || position < 0 || removed < 0 || position > size - removed)
        return false;
    const foundation::text::SplitText runs = textRuns();
    if (removed == inserted.size() && runs.rangeEquals(position, inserted))
        return true;
    m_lastEdit = Edit{m_textRevision, position, runs.mid(position, removed), inserted.size()};
    followEdit(position, removed, inserted.size());
    gatherEdit(position, removed, inserted);
    ++m_textRevision;
    emit textChanged();
    edited();
    return true;
}

void EditorSession::gatherEdit(qsizetype position, qsizetype removed, QStringView inserted)
{
    // Edits beside each other gather apart from the text, and go into it
    // when it is next read whole: typing moves a few characters, not the
    // whole text after the caret.
    constexpr qsizetype most = 4096;
    if (m_gapAt >= 0) {
        const qsizetype gapEnd = m_gapAt + m_gapText.size();
        if (position >= m_gapAt && position + removed <= gapEnd
            && m_gapText.size() - removed + inserted.size() <= most) {
            m_gapText.replace(position - m_gapAt, removed, inserted.data(), inserted.size());
            return;
        }
        if (position <= gapEnd && position + removed >= m_gapAt) {
            // Touching the gathered edits: one span covers both.
            const qsizetype left = std::min(position, m_gapAt);
            const qsizetype right = std::max(position + removed, gapEnd);
            if (right - left - removed + inserted.size() <= most) {
                const foundation::text::SplitText runs = textRuns();
                QString gathered = runs.mid(left, position - left);
                gathered.append(inserted);
                gathered.append(runs.mid(position + removed, right - position - removed));
                m_gapReplaces = right - (m_gapText.size() - m_gapReplaces) - left;
                m_gapAt = left;
                m_gapText = std::move(gathered);
                return;
            }
        }
        settleEdits();
    }
    if (inserted.size() > most) {
        m_text.replace(position, removed, inserted.data(), inserted.size());
        return;
    }
    m_gapAt = position;
    m_gapReplaces = removed;
    m_gapText.resize(0);
    m_gapText.append(inserted);
}

void EditorSession::settleEdits() const
{
    // Room to grow in place: a text that grows by a few words between two
    // reads must not be copied whole at each.
    const qsizetype size = m_text.size() - m_gapReplaces + m_gapText.size();
    if (size > m_text.capacity())
        m_text.reserve(size + size / 16);
    m_text.replace(m_gapAt, m_gapReplaces, m_gapText);
    m_gapAt = -1;
    m_gapReplaces = 0;
    m_gapText.resize(0);
}

foundation::text::SplitText EditorSession::textRuns() const
{
    if (m_gapAt < 0)
        return foundation::text::SplitText(m_text);
    return {QStringView(m_text).first(m_gapAt), m_gapText, QStringView(m_text).sliced(m_gapAt + m_gapReplaces)};
}

void EditorSession::followEdit(qsizetype position, qsizetype removed, qsizetype added)
{
    const foundation::text::SplitText runs = textRuns();
    m_loadText.follow(runs, position, removed, added);
    m_lastFlushed.follow(runs, position, removed, added);
    if (m_writing)
        m_writingText.follow(runs, position, removed, added);
}

void EditorSession::edited()
{
    updateSaveState();
    // Every edit moves the wait's end, so only a pause in typing writes. The
    // timer is set again only when it runs out before that end: setting it
    // at every key costs more than the key's own bookkeeping.
    m_lastEditAt = std::chrono::steady_clock::now();
    if (!m_autosave.isActive())
        m_autosave.start(m_debounce);
    updateAutosavePending();
}

void EditorSession::waitRanOut()
{
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(m_lastEditAt + m_debounce - std::chrono::steady_clock::now());
    if (left.count() > 0) {
        m_autosave.start(left);
        return;
    }
    autosave();
}

void EditorSession::updateSaveState()
{
    if (textIsSaved()) {
        if (m_saveState == SaveState::changed)
            setSaveState(SaveState::saved);
    } else if (m_saveState == SaveState::saved) {
        setSaveState(SaveState::changed);
    }
}

void EditorSession::updateAutosavePending()
{
    setAutosavePending(m_autosave.isActive() || m_writing || m_autosaveAgain);
}

void EditorSession::cancelAutosave()
{
    m_autosave.stop();
    m_heldRetry.stop();
    m_autosaveAgain = false;
    updateAutosavePending();
}

void EditorSession::autosave()
{
    if (m_writing) {
        // One write in flight at a time: the next starts when it lands.
        m_autosaveAgain = true;
        return;
    }
    if (!m_conflictAlert && !m_loadFailed && !textIsSaved()) {
        m_writing = true;
        m_writingText = EarlierText();
        m_write.setFuture(QtConcurrent::run(writerPool(), &EditorSession::writeToDisk, writeRequest(true)));
    }
    updateAutosavePending();
}

void EditorSession::writeFinished()
{
    if (!m_writing)
        return; // a flush or a check already waited for it
    settleWrite();
    if (std::exchange(m_autosaveAgain, false))
        autosave();
}

void EditorSession::settleWrite()
{
    if (!m_writing)
        return;
    m_write.waitForFinished();
    const WriteOutcome outcome = m_write.result();
    m_writing = false;
    const EarlierText written = std::exchange(m_writingText, EarlierText());
    applyWrite(outcome, written);
    updateAutosavePending();
}

void EditorSession::applyWrite(const WriteOutcome &outcome, const EarlierText &written)
{
    // The folder written at its place may be the piece made again there, of
    // another identity now. A write that refused or failed takes on nothing:
    // the folder it met may be another piece's.
    if (outcome.kind == WriteOutcome::Kind::written && outcome.folder
        && PostStore::samePlace(outcome.folder->path(), folderPath()))
        adoptFolder(library::PieceFolder(folderPath(), outcome.folder->identity()));
    if (outcome.kind != WriteOutcome::Kind::heldOpen)
        setHeldOpen(false);
    switch (outcome.kind) {
    case WriteOutcome::Kind::heldOpen:
        // No outside change: the file is left as it is, and the save tried
        // again quietly until that program lets it go or writes.
        setHeldOpen(true);
        reportError(heldOpenMessage());
        m_heldRetry.start(std::max(m_debounce, kHeldRetry));
        break;
    case WriteOutcome::Kind::written:
        ++m_diskSyncCount;
        if (!outcome.frontMatter.isEmpty())
            m_frontMatter = outcome.frontMatter;
        // Never the text already saved: a write is asked for when they differ.
        m_lastFlushed = written;
        emit lastFlushedTextChanged();
        // Typing may have gone on while the write ran.
        setSaveState(textIsSaved() ? SaveState::saved : SaveState::changed);
        reportError(std::nullopt);
        break;
    case WriteOutcome::Kind::outsideChange:
        setDiskNotUtf8(outcome.notUtf8);
        if (!outcome.keptAs.isEmpty())
            setKeptCopy(outcome.keptAs);
        setConflictAlert(true);
        break;
    case WriteOutcome::Kind::failed:
        setSaveState(SaveState::failed);
        reportError(outcome.error);
        if (outcome.left)
            emit folderLeft();
        break;
    }
}

void EditorSession::waitForWrites()
{
    writerPool()->waitForDone();
}

bool EditorSession::diskChangedUnderneath()
{
    settleWrite();
    if (m_conflictAlert)
        return true;
    if (m_loadFailed || textIsSaved())
        return false;
    // An unreadable file is no evidence of an outside edit (the write itself
    // reports what is wrong), but one that is no UTF-8 text is.
    bool notUtf8 = false;
    if (const std::optional<QString> disk = readTargetText(&notUtf8))
        diskDidChange(*disk);
    else if (notUtf8)
        diskIsNotUtf8();
    return m_conflictAlert;
}

bool EditorSession::flush()
{
    cancelAutosave();
    settleWrite();
    // A text whose file never loaded must not replace that file.
    if (m_loadFailed || textIsSaved())
        return true;
    const WriteOutcome outcome = writeToDisk(writeRequest(false));
    applyWrite(outcome, EarlierText());
    if (outcome.kind == WriteOutcome::Kind::outsideChange)
        reportError(u"This piece changed on disk underneath you — answer the reload question first."_s);
    return outcome.kind == WriteOutcome::Kind::written;
}

bool EditorSession::holdsUnsavedText() const
{
    return m_conflictAlert || m_writing || !textIsSaved();
}

QString EditorSession::writeConflictCopy(const QDateTime &now)
{
    const bool outside = m_target.kind() == SessionTarget::Kind::externalFile;
    const QString name = outside ? QFileInfo(m_target.filePath()).fileName() : PostStore::kPostFileName;
    const QString base = besideBase(name, u"conflict"_s, now);
    if (outside)
        return folderPath() + u'/' + fs::writeUnique(folderPath(), base, u"md"_s, text().toUtf8());
    // Into the piece's own folder, held open; never into whatever stands at
    // a path it left.
    const std::optional<library::PieceFolder> found = locatePiece();
    if (!found)
        throw library::StoreError(library::StoreError::Code::fileReadNoSuchFile, m_target.id());
    const fs::OpenFolder held = found->open();
    return found->path() + u'/' + fs::writeUnique(held, base, u"md"_s, text().toUtf8());
}

void EditorSession::diskDidChange(const QString &diskText)
{
    // A body read by the library scan still has its CR LF pairs.
    if (diskText.contains(u"\r\n"_s)) {
        diskDidChange(QString(diskText).replace(u"\r\n"_s, u"\n"_s));
        return;
    }
    // Our own save's echo (landed, or still on its way back from the
    // writer), or the editor's text already: nothing to ask.
    const foundation::text::SplitText runs = textRuns();
    if (m_lastFlushed.equals(runs, diskText) || EarlierText().equals(runs, diskText)
        || (m_writing && m_writingText.equals(runs, diskText)))
        return;
    setDiskNotUtf8(false);
    setConflictAlert(true);
}

void EditorSession::diskIsNotUtf8()
{
    // A text that never loaded is never written, so nothing is at stake.
    if (m_loadFailed)
        return;
    setDiskNotUtf8(true);
    setConflictAlert(true);
}

void EditorSession::reloadFromDisk()
{
    settleWrite();
    if (!m_conflictAlert)
        return;
    // The alert clears last: an observer that saves when it clears must find
    // the disk's text in place, not the text it replaces.
    bool notUtf8 = false;
    const std::optional<QString> disk = readTargetText(&notUtf8);
    if (!disk) {
        // Bytes that are no text cannot take the editor's place: the
        // question stands, Keep Local being the answer left.
        if (notUtf8) {
            setDiskNotUtf8(true);
            return;
        }
        setConflictAlert(false);
        return;
    }
    ++m_diskSyncCount;
    followCursorInto(*disk, std::nullopt);
    m_replacedSpan.reset();
    setText(*disk);
    setLoadText(*disk);
    setLastFlushedText(*disk);
    setSaveState(SaveState::saved);
    bumpLoadGeneration();
    // The piece's type as its file says now: another program may have made
    // the outline a post.
    if (m_target.kind() == SessionTarget::Kind::post)
        readPieceIn(pieceFolder());
    setDiskNotUtf8(false);
    setConflictAlert(false);
    reportError(std::nullopt);
}

void EditorSession::keepLocal()
{
    settleWrite();
    if (!m_conflictAlert)
        return;
    bool notUtf8 = false;
    std::optional<QString> disk = readTargetText(&notUtf8);
    if (!disk && notUtf8) {
        if (keepLocalAside())
            return;
        // It read as text by the time it was set aside.
        disk = readTargetText();
    }
    if (disk) {
        ++m_diskSyncCount;
        setLastFlushedText(*disk);
    }
    updateSaveState();
    setDiskNotUtf8(false);
    setConflictAlert(false);
}

bool EditorSession::keepLocalAside()
{
    try {
        fs::KeptAside kept;
        const QDateTime now = QDateTime::currentDateTime();
        if (m_target.kind() == SessionTarget::Kind::post) {
            const std::optional<library::PieceFolder> folder = locatePiece();
            if (!folder)
                throw library::StoreError(library::StoreError::Code::fileReadNoSuchFile, m_target.id());
            kept = PostStore::writeTextAside(*folder, m_frontMatter, text(), now);
            if (kept.kind == fs::KeptAside::Kind::replaced)
                PostStore::writeCursorStateIn(*folder, m_cursor);
        } else {
            const QString name = QFileInfo(m_target.filePath()).fileName();
            const fs::OpenFolder held(folderPath());
            kept = fs::replaceKeepingAside(
                held, name,
                [this](const QByteArray &bytes) -> std::optional<QByteArray> {
                    if (foundation::text::decodeUtf8(bytes))
                        return std::nullopt;
                    return text().toUtf8();
                },
                besideBase(name, u"not-utf8"_s, now), u"md"_s);
        }
        switch (kept.kind) {
        case fs::KeptAside::Kind::unneeded: return false;
        case fs::KeptAside::Kind::changedMeanwhile:
            // Another save landed meanwhile: the question stands over it.
            return true;
        case fs::KeptAside::Kind::replaced: break;
        }
    } catch (const std::exception &error) {
        // Nothing was replaced: the question stands, and the status says why.
        setSaveState(SaveState::failed);
        reportError(foundation::describe(error));
        return true;
    }
    ++m_diskSyncCount;
    setLastFlushedText(text());
    setSaveState(SaveState::saved);
    setDiskNotUtf8(false);
    setConflictAlert(false);
    reportError(std::nullopt);
    return true;
}

bool EditorSession::replaceText(const QString &text, const std::optional<foundation::text::Change> &edit)
{
    if (m_loadFailed)
        return false;
    cancelAutosave();
    followCursorInto(text, edit);
    m_replacedSpan = edit;
    setText(text);
    setLoadText(text);
    bumpLoadGeneration();
    return flush();
}

void EditorSession::followCursorInto(const QString &next, const std::optional<foundation::text::Change> &edit)
{
    // The writer's caret stays on their words: the one stored at the last
    // save or read would put it wherever those words stood then.
    // Made once: the editor follows its own place by the same diff.
    m_replacement = std::make_shared<const foundation::text::TextDiff>(text(), next, edit);
    const foundation::text::TextDiff::Ends ends =
        m_replacement->follow({m_cursor.selectionLocation, m_cursor.selectionLocation + m_cursor.selectionLength});
    const qsizetype start = std::min(ends.anchor, ends.position);
    const CursorState mapped{start, std::max(ends.anchor, ends.position) - start, m_cursor.scrollOffset};
    setCursor(mapped);
    setRestoreCursor(mapped);
}

} // namespace model
