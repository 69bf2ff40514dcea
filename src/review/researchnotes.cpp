#include "review/researchnotes.h"

#include "library/piececontents.h"
#include "library/piecefolder.h"
#include "library/poststore.h"
#include "review/fixcardstore.h"
#include "review/piecerecord.h"

#include <QDir>
#include <QStringList>

#include <algorithm>

namespace review::ResearchNotes {

namespace {

using library::PostStore::ResearchNoteError;
using namespace Qt::StringLiterals;

// Whether path names something inside the folder home, as written.
bool liesInside(const QString &path, const QString &home)
{
    const QStringList inside = path.split(u'/', Qt::SkipEmptyParts);
    const QStringList root = QDir::cleanPath(home).split(u'/', Qt::SkipEmptyParts);
    return path.startsWith(u'/') && inside.size() > root.size() && inside.mid(0, root.size()) == root;
}

// The name of the piece folder a path names: the folder itself, or the one
// holding its post.md.
QString pieceName(const QString &piecePath)
{
    QStringList parts = piecePath.split(u'/', Qt::SkipEmptyParts);
    if (!parts.isEmpty() && parts.last() == library::PieceFolder::postFileName)
        parts.removeLast();
    return parts.isEmpty() ? QString() : parts.last();
}

ResearchNoteError notFound(const QString &piecePath)
{
    return ResearchNoteError(u"piece not found: "_s + piecePath);
}

} // namespace

library::PieceFolder pieceFolder(const QString &piecePath, const QString &home)
{
    std::optional<QString> named;
    if (liesInside(piecePath, home)) {
        try {
            const QString post = FixCardStore::resolvePiece(piecePath);
            if (FixCardStore::homeOfPost(post) == QDir::cleanPath(home))
                named = library::PieceFolder::holding(post).path();
        } catch (const FixCardStore::CardError &) {
            // Renamed or moved since the engine named it.
        }
    } else {
        try {
            named = library::PostStore::findPieceFolder(pieceName(piecePath), home);
        } catch (const library::PostStore::SharedNameError &shared) {
            throw ResearchNoteError(shared.message());
        }
    }
    // Which folder it is, reached from the Home without a link.
    if (const std::optional<library::PieceFolder> found =
            named ? library::PostStore::pieceInHome(*named, home) : std::nullopt)
        return *found;
    throw notFound(piecePath);
}

namespace {

// The piece this application renamed away from the place a path inside
// home names, where it is now: at the place it went to while it is that
// folder, else the piece of the session's title that is that folder. None
// when it is found nowhere, or the place is none it renamed (renamedAway
// false then).
std::optional<library::PieceFolder> renamedFrom(const QString &piecePath, const QString &home,
                                                const QList<RenamedFolder> &renamed,
                                                const QList<library::PieceFolder> &titled, bool &renamedAway)
{
    renamedAway = false;
    const QStringList parts = piecePath.split(u'/', Qt::SkipEmptyParts);
    if (!liesInside(piecePath, home) || parts.contains(u"."_s) || parts.contains(u".."_s))
        return std::nullopt;
    QString place = piecePath;
    if (parts.last() == library::PieceFolder::postFileName)
        place = place.left(place.lastIndexOf(u'/'));
    for (auto it = renamed.crbegin(); it != renamed.crend(); ++it) {
        if (!library::PostStore::samePlace(it->from, place))
            continue;
        renamedAway = true;
        const library::PieceFolder &to = it->to;
        const std::optional<library::PieceFolder> there = library::PostStore::pieceInHome(to.path(), home);
        if (there && (!to.identity() || there->identity() == to.identity()))
            return there;
        for (const library::PieceFolder &folder : titled)
            if (to.identity() && folder.identity() == to.identity())
                return folder;
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

namespace {

// The note of a session recorded with its piece folder (see the top of the
// header); titled: the pieces of the session's title in home.
Destination recordedDestination(const std::optional<library::PieceFolder> &named,
                                const std::optional<ResearchNoteError> &refusal, const QString &piecePath,
                                const QString &home, const SessionPieces::Recorded &recorded,
                                const QList<library::PieceFolder> &titled)
{
    using Question = Destination::Question;
    std::optional<library::PieceFolder> own;
    if (recorded.now && liesInside(recorded.now->path(), home))
        own = library::PieceFolder(QDir::cleanPath(recorded.now->path()), recorded.now->identity());
    if (named && own && PieceRecord::samePiece(*named, *own))
        return {own, {}};
    if (!named && own)
        return {own, {}};
    QList<library::PieceFolder> choices;
    if (named)
        choices.append(*named);
    if (own) {
        choices.append(*own);
        QString place = QDir::cleanPath(piecePath);
        if (place.endsWith(u'/' + library::PieceFolder::postFileName))
            place = place.left(place.lastIndexOf(u'/'));
        const bool left = std::any_of(recorded.left.cbegin(), recorded.left.cend(),
                                      [&](const QString &was) { return library::PostStore::samePlace(was, place); });
        return {std::nullopt, choices, left ? Question::pathRenamed : Question::pathAnother};
    }
    // Found nowhere: the pieces of its title, the writer choosing.
    for (const library::PieceFolder &folder : titled)
        if (!named || !library::PostStore::samePlace(folder.path(), named->path()))
            choices.append(folder);
    if (choices.isEmpty())
        throw refusal.value_or(notFound(piecePath));
    return {std::nullopt, choices, Question::pieceMissing};
}

} // namespace

Destination destination(const QString &piecePath, const QString &home, const SessionPieces &sessionPieces)
{
    using Question = Destination::Question;
    QList<library::PieceFolder> titled;
    for (const library::PieceFolder &folder : sessionPieces.titled.value_or(QList<library::PieceFolder>()))
        if (liesInside(folder.path(), home))
            titled.append(library::PieceFolder(QDir::cleanPath(folder.path()), folder.identity()));
    std::optional<library::PieceFolder> named;
    std::optional<ResearchNoteError> refusal;
    try {
        named = pieceFolder(piecePath, home);
    } catch (const ResearchNoteError &error) {
        refusal = error;
    }
    if (sessionPieces.recorded)
        return recordedDestination(named, refusal, piecePath, home, *sessionPieces.recorded, titled);
    bool renamedAway = false;
    if (!named)
        named = renamedFrom(piecePath, home, sessionPieces.renamed, titled, renamedAway);
    if (named) {
        for (const library::PieceFolder &folder : std::as_const(titled))
            if (library::PostStore::samePlace(folder.path(), named->path()))
                return {folder, {}};
        // No piece carries the session's title (or the session is about no
        // piece): the path decides.
        if (titled.isEmpty())
            return {named, {}};
        // The path's piece carries another title now: the writer says which.
        QList<library::PieceFolder> choices{*named};
        choices.append(titled);
        return {std::nullopt, choices, renamedAway ? Question::pathRenamed : Question::pathRetitled};
    }
    if (titled.isEmpty())
        throw refusal.value_or(notFound(piecePath));
    // A piece renamed away never hands its note to a namesake unasked.
    if (titled.size() == 1 && !renamedAway)
        return {titled.first(), {}};
    return {std::nullopt, titled, renamedAway ? Question::pathRenamed : Question::sharedTitle};
}

namespace {

// The place decided on as it is to be written: with the identity the
// decision knew, else the one it has in the Home now (none: no piece).
std::optional<library::PieceFolder> decided(const library::PieceFolder &folder, const QString &home)
{
    if (!library::PostStore::placeOf(folder.path(), home))
        return std::nullopt;
    if (folder.identity())
        return folder;
    return library::PostStore::pieceInHome(folder.path(), home);
}

} // namespace

QString keep(const ResearchCandidate &note, const QString &home, const SessionPieces &sessionPieces,
             const std::optional<library::PieceFolder> &chosen, const QDateTime &now)
{
    const Destination to = destination(note.piecePath, home, sessionPieces);
    std::optional<library::PieceFolder> folder = to.folder;
    // The writer's choice, as the sheet offered it.
    if (!folder && chosen)
        for (const library::PieceFolder &choice : to.choices)
            if (library::PostStore::samePlace(choice.path(), chosen->path()))
                folder = chosen->identity() ? *chosen : choice;
    if (!folder)
        throw ResearchNoteError(u"piece not chosen: "_s + note.piecePath);
    // Written into the folder decided on, held open: a folder put at its
    // path since (another piece's, a link) never takes the note.
    const std::optional<library::PieceFolder> piece = decided(*folder, home);
    if (!piece)
        throw notFound(note.piecePath);
    try {
        return library::PostStore::keepResearchNoteIn(*piece, note.title, note.url, note.quote, note.note, now);
    } catch (const library::StoreError &) {
        throw notFound(note.piecePath);
    }
}

std::optional<QString> keptName(const ResearchCandidate &note, const QString &home, const SessionPieces &sessionPieces)
{
    try {
        const Destination to = destination(note.piecePath, home, sessionPieces);
        for (const library::PieceFolder &folder : to.folder ? QList{*to.folder} : to.choices)
            if (std::optional<QString> kept =
                    library::PostStore::keptResearchNoteIn(folder, note.title, note.url, note.quote, note.note))
                return kept;
    } catch (const foundation::Error &) {}
    return std::nullopt;
}

} // namespace review::ResearchNotes
