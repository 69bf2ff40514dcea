/*
 * Checks the foundation::dates helpers. UTC stamps are written and read back in one strict form to
 * the second. Local stamps are formatted and parsed with a caller's pattern. Seconds counted from
 * 2001-01-01 UTC convert to a QDateTime and back without losing a millisecond.
 */
#include "foundation/dates.h"
#include "testutil.h"

#include <QTimeZone>
#include <gtest/gtest.h>

#include <utility>

using namespace foundation::dates;

TEST(Dates, UtcStampDropsFractionsAndReadsBackStrictly)
{
    const QDateTime when(QDate(2026, 3, 4), QTime(5, 6, 7, 890), QTimeZone::utc());
    EXPECT_EQ(utcStamp(when), QStringLiteral("2026-03-04T05:06:07Z"));
    // The same instant shown with a +1 hour offset prints the same stamp, so utcStamp formats the
    // UTC instant rather than the wall clock it was given.
    EXPECT_EQ(utcStamp(when.toOffsetFromUtc(3600)), QStringLiteral("2026-03-04T05:06:07Z"));

    const auto read = parseUtcStamp(QStringLiteral("2026-03-04T05:06:07Z"));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->toSecsSinceEpoch(),
              QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7), QTimeZone::utc()).toSecsSinceEpoch());

    // Each rejected form differs from the accepted one in a single way: a fraction, a numeric
    // offset, a space separator, an impossible day or hour, unpadded fields, an empty string,
    // leading or trailing whitespace, or a lower-case z.
    for (const char *bad : {"2026-03-04T05:06:07.5Z", "2026-03-04T05:06:07+00:00", "2026-03-04 05:06:07Z",
                            "2026-02-30T05:06:07Z", "2026-03-04T25:06:07Z", "2026-3-4T05:06:07Z", "",
                            " 2026-03-04T05:06:07Z", "2026-03-04T05:06:07z", "2026-03-04T05:06:07Z\n"})
        EXPECT_FALSE(parseUtcStamp(QString::fromUtf8(bad))) << bad;
}

TEST(Dates, LocalStampsUseThePatternInTheCLocale)
{
    // Built in the system zone, so the parsed stamp, which is also local, compares equal to it.
    const QDateTime when(QDate(2026, 12, 10), QTime(9, 5, 3), QTimeZone::systemTimeZone());
    EXPECT_EQ(localStamp(when, QStringLiteral("yyyy-MM-dd-HHmmss")), QStringLiteral("2026-12-10-090503"));
    EXPECT_EQ(localStamp(when, QStringLiteral("yyyyMMdd")), QStringLiteral("20261210"));

    const auto read = parseLocalStamp(QStringLiteral("2026-12-10-090503"), QStringLiteral("yyyy-MM-dd-HHmmss"));
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, when);
    // A seconds field that is too short or too long, month 13, and a T in place of the dash all
    // fail: the whole text must match the pattern.
    for (const char *bad : {"2026-12-10-09053", "2026-13-10-090503", "2026-12-10-0905030", "2026-12-10T090503", "x"})
        EXPECT_FALSE(parseLocalStamp(QString::fromUtf8(bad), QStringLiteral("yyyy-MM-dd-HHmmss"))) << bad;
}

TEST(Dates, ReferenceDateSeconds)
{
    const QDateTime ref(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    EXPECT_DOUBLE_EQ(secondsSinceReferenceDate(ref), 0.0);
    EXPECT_DOUBLE_EQ(secondsSinceReferenceDate(ref.addSecs(-1)), -1.0);
    // 86400500 ms is one day and half a second, so the answer is 86400.5.
    EXPECT_DOUBLE_EQ(secondsSinceReferenceDate(ref.addMSecs(86400500)), 86400.5);
    EXPECT_EQ(fromSecondsSinceReferenceDate(86400.5), ref.addMSecs(86400500));
    // Far past the year 9999 and before year 1, to the millisecond.
    const std::pair<double, qint64> far[] = {{4444444444444.15, 4444444444444150},
                                             {-4444444444444.15, -4444444444444150},
                                             {316000000000.5, 316000000000500},
                                             {-63000000000.25, -63000000000250}};
    // Each value goes out to a QDateTime and comes back, and the millisecond distance from the
    // reference shows that nothing was rounded on the way.
    for (const auto &[seconds, msecs] : far) {
        const QDateTime at = fromSecondsSinceReferenceDate(seconds);
        EXPECT_TRUE(at.isValid()) << seconds;
        EXPECT_EQ(ref.msecsTo(at), msecs) << seconds;
        EXPECT_EQ(secondsSinceReferenceDate(at), seconds) << seconds;
    }
}
