/*
 * Finds the library's Home: a default under the documents folder computed once, a Home read back
 * from a file URL in the settings, the URL text written there, a first-launch choice made through
 * two caller-given checks, and a test that a folder exists.
 */
#include "library/homelocation.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>

namespace library::HomeLocation {

using namespace Qt::StringLiterals;

const QString &defaultHome()
{
    static const QString home =
        QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + u"/Pennora"_s);
    return home;
}

std::optional<QString> storedHome(QSettings &settings)
{
    const QVariant value = settings.value(kSettingsKey);
    // A missing key gives an invalid QVariant, not a string, so it lands here too.
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    const QUrl url(value.toString(), QUrl::StrictMode);
    if (!url.isValid() || !url.isLocalFile())
        return std::nullopt;
    const QString path = url.toLocalFile();
    if (path.isEmpty())
        return std::nullopt;
    return QDir::cleanPath(path);
}

QString settingsText(const QString &home)
{
    QString folder = QDir::cleanPath(home);
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return QUrl::fromLocalFile(folder).toString(QUrl::FullyEncoded);
}

QString resolveDefaultHome(const std::function<bool()> &defaultHomeExists,
                           const std::function<std::optional<QString>()> &cloudDriveRoot)
{
    if (defaultHomeExists())
        return defaultHome();
    const std::optional<QString> cloud = cloudDriveRoot();
    if (!cloud)
        return defaultHome();
    // A cloud root "/x/Drive" gives "/x/Drive/Pennora".
    return QDir::cleanPath(*cloud + u"/Pennora"_s);
}

std::optional<QString> existingDirectory(const QString &folder)
{
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return std::nullopt;
    return folder;
}

} // namespace library::HomeLocation
