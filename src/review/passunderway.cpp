/*
 * Records the Pass under way as one small JSON object in a directory, by default the application
 * data folder: the piece folder's place and identity plus a start stamp. startingOn builds the
 * value, encode and decode turn it to and from bytes, and read and write go through the file.
 * remove deletes the file only while it still holds the same Pass. PassUnderWayMark writes the
 * file when it is made and removes it once, from end() or its destructor, so a mark whose write
 * failed never removes a file that some other Pass wrote.
 */
#include "review/passunderway.h"

#include "foundation/dates.h"
#include "foundation/error.h"
#include "foundation/fs.h"
#include "foundation/json.h"
#include "foundation/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QLoggingCategory>
#include <cerrno>
#include <unistd.h>

namespace review {

using namespace Qt::StringLiterals;

namespace {

Q_LOGGING_CATEGORY(passLog, "com.quendalstudio.Pennora.pass")

// A place and a date: anything longer is not ours.
constexpr qint64 kReadCap = 64 * 1024;

QString filePath(const std::optional<QString> &directory)
{
    // The file name is fixed, so one directory holds at most one Pass under way at a time.
    return QDir(directory.value_or(foundation::paths::appDataDir())).filePath(PassUnderWay::fileName);
}

} // namespace

PassUnderWay PassUnderWay::startingOn(const library::PieceFolder &folder, const QDateTime &now)
{
    // began is kept in whole seconds, so 12:00:05.750 becomes 12:00:05; remove compares a
    // read-back Pass with this one by ==, so both sides must carry the same began.
    const QDateTime utc = now.toUTC();
    // The folder's own identity is kept when it has one; otherwise it is taken from whatever
    // folder stands at the path now, which may still give none.
    const std::optional<library::PieceFolder::Identity> identity =
        folder.identity() ? folder.identity() : foundation::fs::folderIdentity(folder.path());
    return {library::PieceFolder(folder.path(), identity), utc.addMSecs(-utc.time().msec())};
}

QByteArray PassUnderWay::encode(const PassUnderWay &pass)
{
    QJsonObject object = pass.folder.toJson();
    // began is stored beside the folder's own keys in the same object.
    object.insert(u"began"_s, foundation::dates::utcStamp(pass.began));
    return foundation::json::compact(object);
}

std::optional<PassUnderWay> PassUnderWay::decode(const QByteArray &json)
{
    const std::optional<QJsonObject> object = foundation::json::parseObject(json);
    if (!object)
        return std::nullopt;
    const std::optional<library::PieceFolder> folder = library::PieceFolder::fromJson(*object);
    const std::optional<QDateTime> began = foundation::dates::parseUtcStamp(object->value(u"began"_s).toString());
    // Without its identity the place would name whatever folder stands
    // there: no Pass under way, rather than the wrong folder.
    if (!folder || !folder->identity() || !began)
        return std::nullopt;
    return PassUnderWay{*folder, *began};
}

std::optional<PassUnderWay> PassUnderWay::read(const std::optional<QString> &directory)
{
    try {
        // Any foundation::Error thrown by the read, which is capped at kReadCap bytes, gives none,
        // just as bytes that decode refuses do.
        return decode(foundation::fs::readRegularFile(filePath(directory), kReadCap));
    } catch (const foundation::Error &) {
        return std::nullopt;
    }
}

bool PassUnderWay::write(const PassUnderWay &pass, const std::optional<QString> &directory)
{
    const QString path = filePath(directory);
    try {
        // The directory is made first, so the first write into a fresh data folder does not fail
        // for want of it.
        foundation::fs::makePath(QFileInfo(path).path());
        // A file left there keeps its mode on a rewrite: gone first, so this
        // one is 0600 whatever was there.
        clear(directory);
        foundation::fs::atomicWrite(path, encode(pass), foundation::fs::Privacy::Private);
        return true;
    } catch (const foundation::Error &error) {
        qCWarning(passLog).noquote() << fileName << "not written:" << error.message();
        return false;
    }
}

void PassUnderWay::remove(const PassUnderWay &pass, const std::optional<QString> &directory)
{
    // The file is removed only if it still holds this very Pass, meaning the same place, identity
    // and start second; if a later Pass has written its own since, read gives a different value
    // and that file stays.
    if (read(directory) == pass)
        clear(directory);
}

void PassUnderWay::clear(const std::optional<QString> &directory)
{
    const QByteArray path = QFile::encodeName(filePath(directory));
    // unlink is called directly, so a file that is already gone (ENOENT) is no warning; only other
    // errors are logged.
    if (::unlink(path.constData()) == 0)
        return;
    if (const int code = errno; code != ENOENT)
        qCWarning(passLog).noquote() << fileName << "not removed:" << foundation::fs::errorText(code);
}

PassUnderWayMark::PassUnderWayMark(PassUnderWay pass, std::optional<QString> directory)
    : m_pass(std::move(pass)), m_directory(std::move(directory))
{
    // A folder of no known identity is no Pass under way to the tool server.
    m_written = m_pass.folder.identity() && PassUnderWay::write(m_pass, m_directory);
}

void PassUnderWayMark::end()
{
    // m_written is cleared before removing, which makes end idempotent: the destructor's call
    // after an explicit end does nothing.
    if (!m_written)
        return;
    m_written = false;
    PassUnderWay::remove(m_pass, m_directory);
}

} // namespace review
