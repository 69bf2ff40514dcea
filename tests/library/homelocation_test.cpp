/*
 * Checks how the library Home folder is found and stored. A stored settings value counts only as a
 * file URL. A chosen folder is written back as a file URL ending in a slash. On first launch an
 * existing default folder is preferred, and the cloud drive is asked only when that folder is
 * missing. The default path is computed once and shared by every thread. A path counts as an
 * existing directory when it is a folder or a link to one.
 */
#include "library/homelocation.h"

#include "testutil.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <future>

namespace {

namespace HomeLocation = library::HomeLocation;

TEST(HomeLocation, StoredHomeTakesFileURLsOnly)
{
    QTemporaryDir dir;
    // Each test uses its own INI file in a temporary folder, so the user's real settings are never
    // read or written.
    QSettings settings(dir.filePath("settings.ini"), QSettings::IniFormat);
    struct Case {
        const char *stored;
        std::optional<QString> home;
    };
    // Plain paths, other schemes, empty text and a URL with no path are all refused. Percent
    // escapes are decoded and a trailing slash is dropped from the answer.
    const std::vector<Case> cases{
        // The folder need not exist.
        {"file:///nowhere/Documents/Pennora/", "/nowhere/Documents/Pennora"},
        {"file:///nowhere/Pennora", "/nowhere/Pennora"},
        {"file:///nowhere/My%20Library/Caf%C3%A9/", "/nowhere/My Library/Café"},
        {"/nowhere/Pennora", std::nullopt},
        {"https://example.com/Pennora/", std::nullopt},
        {"", std::nullopt},
        {"file://", std::nullopt},
    };
    for (const Case &c : cases) {
        settings.setValue("pennoraHome", QString::fromUtf8(c.stored));
        EXPECT_EQ(HomeLocation::storedHome(settings), c.home) << c.stored;
    }
    // A missing key and a value that is not text both give no Home.
    settings.remove("pennoraHome");
    EXPECT_EQ(HomeLocation::storedHome(settings), std::nullopt);
    settings.setValue("pennoraHome", 42);
    EXPECT_EQ(HomeLocation::storedHome(settings), std::nullopt);
}

TEST(HomeLocation, TheStoredTextIsAFileURLWithATrailingSlashAndReadsBack)
{
    QTemporaryDir dir;
    QSettings settings(dir.filePath("settings.ini"), QSettings::IniFormat);
    EXPECT_EQ(HomeLocation::settingsText("/home/writer/Documents/Pennora"), "file:///home/writer/Documents/Pennora/");
    // The same folder chosen with or without its slash stores the same text.
    EXPECT_EQ(HomeLocation::settingsText("/home/writer/Pennora/"), HomeLocation::settingsText("/home/writer/Pennora"));
    // Each path goes through the file on disk by a sync and a fresh QSettings. The root folder
    // checks that its single slash survives the trip.
    for (const QString &home : {QStringLiteral("/home/writer/My Library, 2026/Café #1"), QStringLiteral("/")}) {
        settings.setValue("pennoraHome", HomeLocation::settingsText(home));
        settings.sync();
        QSettings reread(dir.filePath("settings.ini"), QSettings::IniFormat);
        EXPECT_EQ(HomeLocation::storedHome(reread), home);
    }
}

TEST(HomeLocation, TheFirstLaunchHomePrefersAnExistingDefaultThenTheCloudDrive)
{
    const QString cloud = "/cloud/drive";
    struct Case {
        bool defaultExists;
        std::optional<QString> cloudRoot;
        QString home;
    };
    const std::vector<Case> cases{
        {true, cloud, HomeLocation::defaultHome()},
        {false, cloud, "/cloud/drive/Pennora"},
        {false, std::nullopt, HomeLocation::defaultHome()},
        {true, std::nullopt, HomeLocation::defaultHome()},
    };
    // The cloud lookup counts its calls, which shows it runs only when the default folder is
    // missing. With no cloud root, the default is still the answer.
    for (const Case &c : cases) {
        int cloudAsked = 0;
        const QString home = HomeLocation::resolveDefaultHome([&] { return c.defaultExists; },
                                                              [&] {
                                                                  ++cloudAsked;
                                                                  return c.cloudRoot;
                                                              });
        EXPECT_EQ(home, c.home) << c.defaultExists << " " << c.cloudRoot.has_value();
        // An existing default Home settles it without asking for the cloud drive.
        EXPECT_EQ(cloudAsked, c.defaultExists ? 0 : 1);
    }
}

TEST(HomeLocation, DefaultHomeIsPennoraInDocumentsOnceForAllThreads)
{
    const QString expected = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + "/Pennora";
    // defaultHome returns a reference. Matching addresses from two threads show that both share
    // one stored string.
    auto other = std::async(std::launch::async, [] { return &HomeLocation::defaultHome(); });
    const QString *here = &HomeLocation::defaultHome();
    EXPECT_EQ(*here, expected);
    EXPECT_EQ(other.get(), here);
}

TEST(HomeLocation, ExistingDirectoryAnswersFoldersAndLinksToThem)
{
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("folder"));
    testsupport::writeFile(dir.filePath("file"), "x");
    // One link points at a folder and one at a file, so links are followed and the target's kind
    // decides.
    ASSERT_TRUE(QFile::link(dir.filePath("folder"), dir.filePath("link")));
    ASSERT_TRUE(QFile::link(dir.filePath("file"), dir.filePath("filelink")));
    EXPECT_EQ(HomeLocation::existingDirectory(dir.filePath("folder")), dir.filePath("folder"));
    EXPECT_EQ(HomeLocation::existingDirectory(dir.filePath("link")), dir.filePath("link"));
    EXPECT_EQ(HomeLocation::existingDirectory(dir.filePath("file")), std::nullopt);
    EXPECT_EQ(HomeLocation::existingDirectory(dir.filePath("filelink")), std::nullopt);
    EXPECT_EQ(HomeLocation::existingDirectory(dir.filePath("missing")), std::nullopt);
}

} // namespace
