// The rules behind the Dedu Duvodo controls: the arm bar's amount entry,
// what the seat and the dot show, and the readout's progress and accent.

#include "focus/writinglock.h"
#include "focus/writinglockstate.h"

#include "fakelockclock.h"

#include <QDateTime>
#include <gtest/gtest.h>

namespace {

using focus::ArmBarEntry;
using focus::SeatShows;
using focus::WritingGoal;
using focus::WritingGoalRun;
using Kind = WritingGoal::Kind;

// Selects the unit before typing because selecting a unit overwrites the field with that unit's
// default; the other order would lose the typed text.
ArmBarEntry entry(bool minutes, const QString &typed)
{
    ArmBarEntry e;
    e.selectUnit(minutes);
    e.setFieldText(typed);
    return e;
}

// A fresh entry is on the words unit with 250 typed, so Start with no input arms a 250-word goal.
TEST(ArmBar, OpensAtWordsWith250AndStartsThatGoal)
{
    const ArmBarEntry fresh;
    EXPECT_FALSE(fresh.minutes());
    EXPECT_EQ(fresh.fieldText(), "250");
    EXPECT_EQ(fresh.goal(), (WritingGoal{Kind::words, 250}));
    EXPECT_STREQ(fresh.unit().label, "WORDS");
}

TEST(ArmBar, TheTypedAmountIsReadStrictlyAndHeldWithinTheUnitsBounds)
{
    struct Case {
        bool minutes;
        const char *typed;
        int amount;
    };
    // Only digits with an optional leading sign are read: spaces anywhere, a lone sign or letters
    // fall back to the unit's default (250 words, 5 minutes). Read values are clamped to 1 through
    // 1000 words or 1 through 60 minutes, while a number too long to parse falls back to the
    // default, not the upper bound.
    const Case cases[] = {
        {false, "", 250},      {false, "abc", 250}, {false, " 40", 250},   {false, "40 ", 250},
        {false, "+", 250},     {false, "-", 250},   {false, "4 0", 250},   {false, "0", 1},
        {false, "-3", 1},      {false, "+7", 7},    {false, "5000", 1000}, {false, "99999999999999999999", 250},
        {false, "1000", 1000}, {true, "", 5},       {true, "abc", 5},      {true, "90", 60},
        {true, "0", 1},        {true, "25", 25},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.minutes ? "minutes: " : "words: ") + "'" + c.typed + "'");
        const ArmBarEntry e = entry(c.minutes, QString::fromUtf8(c.typed));
        EXPECT_EQ(e.parsedAmount(), std::make_pair(c.amount, c.minutes));
        EXPECT_EQ(e.goal(), (WritingGoal{c.minutes ? Kind::minutes : Kind::words, c.amount}));

        // Return writes back what Start would arm, and arms nothing itself.
        ArmBarEntry returned = e;
        returned.normalizeField();
        EXPECT_EQ(returned.fieldText(), QString::number(c.amount));
        EXPECT_EQ(returned.minutes(), c.minutes);
    }
}

TEST(ArmBar, StepsMoveByTheUnitsStepWithinOneAndTheUpperBoundWithoutSnapping)
{
    struct Case {
        bool minutes;
        const char *typed;
        bool up;
        const char *after;
    };
    // Words step by 50 and minutes by 5 from the parsed, clamped amount, then clamp again with no
    // rounding to a multiple: 30 words up gives 80 and down gives 1, 5000 words reads as 1000 and
    // steps down to 950, unreadable words step from 250 to 300, and −20 minutes reads as 1 and
    // steps to 6.
    const Case cases[] = {
        {false, "250", false, "200"},  {false, "30", false, "1"},     {false, "30", true, "80"},
        {false, "990", true, "1000"},  {false, "1000", true, "1000"}, {false, "abc", true, "300"},
        {false, "5000", false, "950"}, {true, "58", true, "60"},      {true, "abc", false, "1"},
        {true, "5", true, "10"},       {true, "1", false, "1"},       {true, "-20", true, "6"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.minutes ? "minutes " : "words ") + c.typed + (c.up ? " +" : " -"));
        ArmBarEntry e = entry(c.minutes, QString::fromUtf8(c.typed));
        c.up ? e.stepUp() : e.stepDown();
        EXPECT_EQ(e.fieldText(), QString::fromUtf8(c.after));
        EXPECT_EQ(e.minutes(), c.minutes);
    }
}

// Choosing a unit always types its default, even when already chosen, so 40 minutes turns back
// into 5.
TEST(ArmBar, AUnitButtonChoosesItsUnitAndTypesItsDefaultEvenWhenChosenAlready)
{
    ArmBarEntry e;
    e.setFieldText("400");
    e.selectUnit(true);
    EXPECT_TRUE(e.minutes());
    EXPECT_EQ(e.fieldText(), "5");
    EXPECT_STREQ(e.unit().label, "MIN");
    EXPECT_EQ(e.goal(), (WritingGoal{Kind::minutes, 5}));
    e.setFieldText("40");
    e.selectUnit(true);
    EXPECT_EQ(e.fieldText(), "5");
    e.selectUnit(false);
    EXPECT_FALSE(e.minutes());
    EXPECT_EQ(e.fieldText(), "250");
}

TEST(Seat, ShowsTheArmBarOnlyWhileUnlockedThenTheReadoutThenTheNote)
{
    testsupport::FakeClock fake;
    focus::WritingLockState lock(fake.clock());
    EXPECT_EQ(focus::seatShows(lock), SeatShows::nothing);
    lock.setShowsArmBar(true);
    EXPECT_EQ(focus::seatShows(lock), SeatShows::armBar);
    lock.arm({Kind::words, 2}, "one", fake.wall, true);
    EXPECT_EQ(focus::seatShows(lock), SeatShows::readout);
    // Locked, the flag set again still shows the readout.
    lock.setShowsArmBar(true);
    EXPECT_EQ(focus::seatShows(lock), SeatShows::readout);
    lock.setShowsArmBar(false);
    // The goal is two words over a one-word baseline: three words typed, then the tick one second
    // later, complete it and bring up the note.
    lock.updateGoalWords("one two three");
    fake.advance(1000);
    EXPECT_FALSE(lock.isLocked());
    EXPECT_EQ(focus::seatShows(lock), SeatShows::note);
    // The arm bar comes before a note still showing.
    lock.setShowsArmBar(true);
    EXPECT_EQ(focus::seatShows(lock), SeatShows::armBar);
    lock.setShowsArmBar(false);
    // Once noteFadeMs has passed since completion the note is gone and, with the flag down,
    // nothing shows.
    fake.advance(focus::WritingLockState::noteFadeMs);
    EXPECT_EQ(focus::seatShows(lock), SeatShows::nothing);
}

TEST(Dot, ShowsOnlyOverProseWhileNoBlockRunsAndTheArmBarIsDown)
{
    struct Case {
        bool locked, armBar, prose, shown;
    };
    // Only the first case shows the dot: unlocked, arm bar down and over prose; any other
    // condition hides it.
    const Case cases[] = {
        {false, false, true, true}, {false, true, true, false},   {true, false, true, false},
        {true, true, true, false},  {false, false, false, false}, {true, false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "locked " << c.locked << " arm bar " << c.armBar << " prose " << c.prose);
        EXPECT_EQ(focus::dotShown(c.locked, c.armBar, c.prose), c.shown);
    }
}

TEST(Readout, ProgressFillsWithTimeOrWordsAndTurnsToTheAccentFromFourFifths)
{
    const auto run = [](WritingGoal goal, qint64 written) {
        // The run holds the goal, an invalid wall time, an arming reading of 10000 ms on the
        // elapsed clock, a baseline of 100 words, and a current count of written words above that
        // baseline.
        return WritingGoalRun{goal, QDateTime(), 10'000, 100, 100 + written};
    };
    struct Case {
        const char *name;
        WritingGoalRun run;
        qint64 nowMs;
        double progress;
        bool accented;
        const char *value;
        const char *unit;
    };
    // Word progress is the written count over the goal clamped to 0 through 1 (199 / 250 = 0.796,
    // just under the 0.8 accent threshold); time progress is elapsed over the span (240000 /
    // 300000 = 0.8). A reading 5000 ms before arming gives progress 0 and 305 seconds left, shown
    // as 05:05.
    const Case cases[] = {
        {"nothing written", run({Kind::words, 250}, 0), 10'000, 0.0, false, "0 / 250", "words"},
        {"199 of 250", run({Kind::words, 250}, 199), 10'000, 0.796, false, "199 / 250", "words"},
        {"200 of 250", run({Kind::words, 250}, 200), 10'000, 0.8, true, "200 / 250", "words"},
        {"past the goal", run({Kind::words, 250}, 400), 10'000, 1.0, true, "400 / 250", "words"},
        {"below the baseline", run({Kind::words, 250}, -12), 10'000, 0.0, false, "-12 / 250", "words"},
        {"armed", run({Kind::minutes, 5}, 0), 10'000, 0.0, false, "05:00", "left"},
        {"four minutes in", run({Kind::minutes, 5}, 0), 10'000 + 240'000, 0.8, true, "01:00", "left"},
        {"long past the end", run({Kind::minutes, 5}, 0), 10'000 + 900'000, 1.0, true, "00:00", "left"},
        {"a clock reading before arming", run({Kind::minutes, 5}, 0), 5'000, 0.0, false, "05:05", "left"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const double progress = focus::readoutProgress(c.run, c.nowMs);
        EXPECT_NEAR(progress, c.progress, 1e-9);
        EXPECT_EQ(focus::readoutAccented(progress), c.accented);
        EXPECT_EQ(c.run.progressLabel(c.nowMs), std::make_pair(QString(c.value), QString(c.unit)));
    }
}

} // namespace
