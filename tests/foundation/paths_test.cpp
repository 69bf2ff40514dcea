/*
 * Checks the path helpers against the test environment: the data directory under the temporary
 * home's XDG data location with owner-only access, the settings file under its config location,
 * the test-run marker counted by presence alone, and tilde expansion only of a leading "~" or
 * "~/".
 */
#include "foundation/paths.h"

#include "testenv.h"
#include "testutil.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace foundation::paths;

TEST(Paths, AppDataDirIsPrivateUnderXdgDataHome)
{
    const QString dir = appDataDir();
    EXPECT_EQ(dir, testsupport::tempHome() + QStringLiteral("/.local/share/Pennora"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(dir).constData(), &st), 0);
    // Masking with 0777 drops the file-type bits, leaving only the permission bits to compare.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(Paths, SettingsStoreLivesUnderXdgConfigHome)
{
    auto store = settingsStore();
    EXPECT_EQ(store->fileName(), testsupport::tempHome() + QStringLiteral("/.config/Pennora/Pennora.conf"));
}

TEST(Paths, TestRunMarkerAndTilde)
{
    EXPECT_TRUE(isTestRun());
    // Its presence is the mark, an empty value too.
    const QByteArray saved = qgetenv(kTestRunMarker);
    qputenv(kTestRunMarker, "");
    EXPECT_TRUE(isTestRun());
    qunsetenv(kTestRunMarker);
    EXPECT_FALSE(isTestRun());
    // Restores the marker so later tests still run as a test run.
    qputenv(kTestRunMarker, saved);
    EXPECT_EQ(expandTilde(QStringLiteral("~/.hermes/auth.json")), QDir::homePath() + "/.hermes/auth.json");
    EXPECT_EQ(expandTilde(QStringLiteral("~")), QDir::homePath());
    EXPECT_EQ(expandTilde(QStringLiteral("/a/~/b")), QStringLiteral("/a/~/b"));
    // A tilde followed by a name is left as it is.
    EXPECT_EQ(expandTilde(QStringLiteral("~other")), QStringLiteral("~other"));
}
