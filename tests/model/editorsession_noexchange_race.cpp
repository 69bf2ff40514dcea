// The outside-save races again, on a file system that refuses to exchange two
// names (the shim preloaded by CTest makes every RENAME_EXCHANGE fail with
// EINVAL): the save falls back and still never replaces a save by rename.

#include "outsidesaverace.h"

#include <QtGlobal>

#include <limits>

namespace {

using namespace std::chrono_literals;
using namespace outsidesaverace;

// About three seconds of races; the cap only stops a very busy machine.
constexpr int kRounds = 60;
constexpr auto kTimeCap = 30s;

// Without the shim the races below would prove nothing about the fallback.
TEST(EditorSessionRaceNoExchange, TheExchangeIsRefused)
{
    QTemporaryDir dir;
    const QByteArray a = QFile::encodeName(dir.path() + u"/a"_s);
    const QByteArray b = QFile::encodeName(dir.path() + u"/b"_s);
    testsupport::writeFile(QFile::decodeName(a), "a");
    testsupport::writeFile(QFile::decodeName(b), "b");
    errno = 0;
    EXPECT_EQ(::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_EXCHANGE), -1)
        << "run with LD_PRELOAD=" PENNORA_NOEXCHANGE_PRELOAD;
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(testsupport::readFile(QFile::decodeName(a)), "a");
    // What the fallback does use still works.
    EXPECT_EQ(::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_NOREPLACE), -1);
    EXPECT_EQ(errno, EEXIST);
}

// Each rename and link a round trip long, as on a file server: a save that
// checks and then renames leaves that long a window for another save.
struct SlowNames {
    explicit SlowNames(const QByteArray &microseconds) { qputenv("PENNORA_SLOW_NAMES_US", microseconds); }
    ~SlowNames() { qunsetenv("PENNORA_SLOW_NAMES_US"); }
};

TEST(EditorSessionRaceNoExchange, AnOutsideSaveByRenameIsNeverReplacedUnseen)
{
    const SlowNames slow("300");
    const RaceCount count = race(Writer::byRename, kRounds, kTimeCap);
    EXPECT_EQ(count.lost, 0) << count.lost << " of " << count.races << " outside saves were replaced";
    EXPECT_EQ(count.races, kRounds) << "the time cap ran out";
    RecordProperty("races", count.races);
}

// Measuring runs, by name with --gtest_also_run_disabled_tests (and
// PENNORA_RACE_SECONDS for a longer one).
TEST(EditorSessionRaceNoExchange, DISABLED_MeasureOutsideSavesInPlace)
{
    const RaceCount count = race(Writer::inPlace, std::numeric_limits<int>::max(), measuringTime());
    print("in place, no exchange", count);
    RecordProperty("lost", count.lost);
    RecordProperty("races", count.races);
}

TEST(EditorSessionRaceNoExchange, DISABLED_MeasureOutsideSavesByRename)
{
    const RaceCount count = race(Writer::byRename, std::numeric_limits<int>::max(), measuringTime());
    print("by rename, no exchange", count);
    RecordProperty("lost", count.lost);
    RecordProperty("races", count.races);
}

} // namespace
