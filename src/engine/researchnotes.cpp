#include "engine/researchnotes.h"

#include "foundation/error.h"
#include "foundation/fs.h"
#include "foundation/text.h"
#include "library/poststore.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace engine::ResearchNotes {

namespace {

// A note is a few lines; anything far larger is not one of ours.
constexpr qint64 kNoteReadCap = 1024 * 1024;

// The piece folder's name in a path naming the folder or its post.md.
QString pieceID(QString path)
{
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    if (path.endsWith(u"/post.md"_s) || path == u"post.md"_s) {
        path.chop(u"post.md"_s.size());
        while (path.size() > 1 && path.endsWith(u'/'))
            path.chop(1);
    }
    return path.mid(path.lastIndexOf(u'/') + 1);
}

// Whether a note's text names source in its front matter and title in its
// heading, as the keep writes them.
bool keeps(const QString &text, const QString &source, const QString &title)
{
    const QStringList lines = text.split(u'\n');
    if (lines.isEmpty() || lines.first() != u"---"_s)
        return false;
    bool sourceMatches = false;
    qsizetype i = 1;
    for (; i < lines.size() && lines.at(i) != u"---"_s; ++i)
        if (lines.at(i) == u"source: "_s + source)
            sourceMatches = true;
    if (!sourceMatches)
        return false;
    for (++i; i < lines.size(); ++i)
        if (lines.at(i).startsWith(u"# "_s))
            return lines.at(i).mid(2) == title;
    return false;
}

} // namespace

std::optional<QString> keptFileName(const review::ResearchCandidate &candidate, const QString &home)
{
    const std::optional<QString> folder = library::PostStore::folderPath(pieceID(candidate.piecePath), home);
    if (!folder)
        return std::nullopt;
    const QString research = *folder + u"/research"_s;
    if (foundation::fs::isSymLink(research))
        return std::nullopt;
    std::optional<QStringList> names = foundation::fs::tryListFolder(research);
    if (!names)
        return std::nullopt;
    // The oldest name first, so the same note is named the same every time.
    names->sort();
    const QString source = foundation::text::onOneLine(candidate.url);
    const QString title = foundation::text::onOneLine(candidate.title);
    for (const QString &name : std::as_const(*names)) {
        if (!name.endsWith(u".md"_s))
            continue;
        try {
            if (keeps(foundation::fs::readUtf8File(research + u'/' + name, kNoteReadCap), source, title))
                return name;
        } catch (const foundation::Error &) {
            // An unreadable file keeps nothing.
        }
    }
    return std::nullopt;
}

} // namespace engine::ResearchNotes
