#include "review/researchnotes.h"

#include "library/piececontents.h"
#include "library/piecefolder.h"
#include "library/poststore.h"
#include "review/fixcardstore.h"

#include <QDir>
#include <QStringList>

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

} // namespace

QString pieceFolder(const QString &piecePath, const QString &home, const std::optional<QString> &sessionFolder)
{
    const auto notFound = [&piecePath] { return ResearchNoteError(u"piece not found: "_s + piecePath); };
    if (liesInside(piecePath, home)) {
        try {
            const QString post = FixCardStore::resolvePiece(piecePath);
            if (FixCardStore::homeOfPost(post) == QDir::cleanPath(home))
                return library::PieceFolder::holding(post).path();
        } catch (const FixCardStore::CardError &) {
            // Renamed or moved since the engine named it: the session's own
            // piece may take it.
        }
        if (sessionFolder)
            return *sessionFolder;
        throw notFound();
    }
    std::optional<QString> named;
    try {
        named = library::PostStore::findPieceFolder(pieceName(piecePath), home);
    } catch (const library::PostStore::SharedNameError &shared) {
        throw ResearchNoteError(shared.message());
    }
    if (named)
        return *named;
    throw notFound();
}

QString keep(const ResearchCandidate &note, const QString &home, const std::optional<QString> &sessionFolder,
             const QDateTime &now)
{
    const QString folder = pieceFolder(note.piecePath, home, sessionFolder);
    if (const std::optional<QString> kept =
            library::PostStore::keptResearchNoteIn(folder, note.title, note.url, note.quote, note.note))
        return *kept;
    return library::PostStore::writeResearchNoteIn(folder, note.title, note.url, note.quote, note.note, now);
}

std::optional<QString> keptName(const ResearchCandidate &note, const QString &home,
                                const std::optional<QString> &sessionFolder)
{
    try {
        return library::PostStore::keptResearchNoteIn(pieceFolder(note.piecePath, home, sessionFolder), note.title,
                                                      note.url, note.quote, note.note);
    } catch (const foundation::Error &) {
        return std::nullopt;
    }
}

} // namespace review::ResearchNotes
