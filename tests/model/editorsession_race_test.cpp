// Another program saves the open piece while the autosave writes it: its
// save is never replaced unseen. Each race ends with the other program's
// text on disk and the session's conflict standing.

#include "outsidesaverace.h"

#include <QtGlobal>

#include <limits>

namespace {

using namespace std::chrono_literals;
using namespace outsidesaverace;

// About three seconds of races; the cap only stops a very busy machine.
constexpr int kRounds = 60;
constexpr auto kTimeCap = 30s;

TEST(EditorSessionRace, AnOutsideSaveByRenameIsNeverReplacedUnseen)
{
    const RaceCount count = race(Writer::byRename, kRounds, kTimeCap);
    EXPECT_EQ(count.lost, 0) << count.lost << " of " << count.races << " outside saves were replaced";
    EXPECT_EQ(count.races, kRounds) << "the time cap ran out";
    RecordProperty("races", count.races);
}

// A program that rewrites the file in place can be caught mid-write by any
// saver; this only measures how often its save is lost (run it by name with
// --gtest_also_run_disabled_tests).
TEST(EditorSessionRace, DISABLED_MeasureOutsideSavesInPlace)
{
    const RaceCount count = race(Writer::inPlace, std::numeric_limits<int>::max(), measuringTime());
    print("in place", count);
    RecordProperty("lost", count.lost);
    RecordProperty("races", count.races);
}

TEST(EditorSessionRace, DISABLED_MeasureOutsideSavesByRename)
{
    const RaceCount count = race(Writer::byRename, std::numeric_limits<int>::max(), measuringTime());
    print("by rename", count);
    RecordProperty("lost", count.lost);
    RecordProperty("races", count.races);
}

} // namespace
