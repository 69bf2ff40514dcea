/*
 * Keeps a draft's text in a new private file in the Recovered folder and notes its path in a
 * hidden list file there. keep adds to the list and takeUntold empties it, so each path is handed
 * out once. The list is rewritten whole on every keep.
 */
#include "model/recovereddrafts.h"

#include "foundation/dates.h"
#include "foundation/fs.h"

#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace model::RecoveredDrafts {

namespace {

namespace fs = foundation::fs;

// One kept file's path a line.
QString untoldList(const QString &dataDir)
{
    return folder(dataDir) + u"/.untold"_s;
}

QStringList readUntold(const QString &dataDir)
{
    try {
        // A missing or unreadable list reads as empty, so keep then starts a fresh list and
        // takeUntold answers nothing.
        return fs::readUtf8File(untoldList(dataDir), fs::kDefaultReadCap).split(u'\n', Qt::SkipEmptyParts);
    } catch (const std::exception &) {
        return {};
    }
}

} // namespace

QString folder(const QString &dataDir)
{
    return dataDir + u"/Recovered"_s;
}

QString keep(const QString &text, const QString &dataDir, const QDateTime &now)
{
    const QString into = folder(dataDir);
    fs::makePath(into, fs::Privacy::Private);
    const QString base = u"draft-"_s + foundation::dates::localStamp(now, u"yyyyMMdd-HHmmss"_s);
    const QString path = into + u'/' + fs::writeUnique(into, base, u"md"_s, text.toUtf8(), fs::Privacy::Private);
    // The file is safe already; a note that cannot be written only loses
    // the telling.
    try {
        // The new path goes last, so the list keeps the order in which drafts were kept.
        const QStringList untold = readUntold(dataDir) << path;
        fs::atomicWrite(untoldList(dataDir), (untold.join(u'\n') + u'\n').toUtf8(), fs::Privacy::Private);
    } catch (const std::exception &) {}
    return path;
}

QStringList takeUntold(const QString &dataDir)
{
    QStringList untold = readUntold(dataDir);
    // Deleting the list is what makes each path told once. A kept file gone since then is dropped
    // from the answer.
    QFile::remove(untoldList(dataDir));
    untold.removeIf([](const QString &path) { return !QFileInfo::exists(path); });
    return untold;
}

} // namespace model::RecoveredDrafts
