// Drafts kept in the data folder when they could go nowhere else: never one
// over another, private, and each told once.

#include "model/recovereddrafts.h"

#include "testutil.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

namespace Recovered = model::RecoveredDrafts;

TEST(RecoveredDrafts, TwoInOneSecondAreKeptApartPrivatelyAndToldOnce)
{
    QTemporaryDir data;
    const QDateTime now(QDate(2026, 3, 4), QTime(5, 6, 7));
    const QString first = Recovered::keep("# One\n\nFirst words.\n", data.path(), now);
    const QString second = Recovered::keep("# Two\n\nSecond words.\n", data.path(), now);
    EXPECT_EQ(first, data.path() + "/Recovered/draft-20260304-050607.md");
    EXPECT_EQ(second, data.path() + "/Recovered/draft-20260304-050607-2.md");
    EXPECT_EQ(testsupport::readText(first), "# One\n\nFirst words.\n");
    EXPECT_EQ(testsupport::readText(second), "# Two\n\nSecond words.\n");
    EXPECT_EQ(QFileInfo(first).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
    EXPECT_EQ(QFileInfo(Recovered::folder(data.path())).permissions() & (QFile::ExeGroup | QFile::ExeOther), 0);

    EXPECT_EQ(Recovered::takeUntold(data.path()), QStringList({first, second}));
    EXPECT_EQ(Recovered::takeUntold(data.path()), QStringList());
    // Told or not, the files stay where they were kept.
    EXPECT_TRUE(QFileInfo::exists(first));

    // One the writer has moved away meanwhile is not told of.
    const QString third = Recovered::keep("Third.", data.path(), now);
    ASSERT_TRUE(QFile::remove(third));
    EXPECT_EQ(Recovered::takeUntold(data.path()), QStringList());
}

} // namespace
