#include "engine/sessiontitle.h"

#include "testutil.h"

#include <gtest/gtest.h>

#include <QTimeZone>

#include <cstdlib>
#include <ctime>

using namespace engine;

namespace {

// Every character, the space included, is 10 wide.
qreal tenPerCharacter(const QString &text)
{
    return 10.0 * qreal(text.size());
}

} // namespace

TEST(SessionTitleTest, LineCountPacksWordsGreedily)
{
    struct Case {
        QList<qreal> widths;
        qreal width;
        int lines;
    };
    const Case cases[] = {
        {{}, 100, 1},
        {{500}, 100, 1},   // one word too wide still takes one line
        {{40, 40}, 90, 1}, // word, space, word exactly fill the line
        {{40, 41}, 90, 2}, // one point over
        {{40, 40, 40, 40, 40}, 90, 3},
        {{95, 10, 95}, 100, 3}, // a short word does not pull the next one up
    };
    for (const Case &c : cases)
        EXPECT_EQ(sessionTitleLineCount(c.widths, c.width, 10), c.lines) << c.widths.size() << " words at " << c.width;
}

TEST(SessionTitleTest, FitKeepsTheHeadAndAsMuchOfTheEndingAsFits)
{
    struct Case {
        const char *title;
        qreal width;
        const char *shown;
    };
    const Case cases[] = {
        // Fits two lines: unchanged, its own spacing kept.
        {"aaaa  bbbb   cccc", 100, "aaaa  bbbb   cccc"},
        {"", 100, ""},
        {"    ", 100, "    "},
        // One or two words are never shortened, however wide.
        {"aaaaaaaaaaaaaaaaaaaaaaaaaa", 100, "aaaaaaaaaaaaaaaaaaaaaaaaaa"},
        {"aaaaaaaaaaaaaaaaa bbbbbbbbbbbbbbbbbbb", 100, "aaaaaaaaaaaaaaaaa bbbbbbbbbbbbbbbbbbb"},
        // Four lines' worth: the head grows to two words (90 of the 120
        // budget; three would be 140), then only the last word fits after it.
        {"aaaa bbbb cccc dddd eeee ffff gggg", 100, "aaaa bbbb \u2026 gggg"},
        // Several last words come back when they fit.
        {"aaaa bbbb cccc dd ee ff", 100, "aaaa bbbb \u2026 dd ee ff"},
        // A Pass label stays whole before the ellipsis.
        {"Pass 12 \u00b7 aaaa bbbb cccc dddd eeee", 100, "Pass 12 \u00b7 \u2026 eeee"},
        // Not even the last word fits after the head: the head and "…".
        {"xxxxxxxxxxxx y zzzzzzzzzzzz", 100, "xxxxxxxxxxxx\u2026"},
        // A three-word Pass label too wide for two lines: all of it, then "…".
        {"Pass 12 \u00b7", 30, "Pass 12 \u00b7\u2026"},
        // In a narrow row the label is kept over the budget; a third word
        // that is not the dot alone is no label.
        {"Pass 12 \u00b7 aaaa bbbb", 60, "Pass 12 \u00b7\u2026"},
        {"Pass 12 \u00b7x aaaa bbbb", 60, "Pass 12\u2026"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(fitSessionTitle(QString::fromUtf8(c.title), 2, c.width, tenPerCharacter), QString::fromUtf8(c.shown))
            << c.title;
}

TEST(SessionTitleTest, FitMeasuresHeadCandidatesJoined)
{
    // A font whose joined text is narrower than its words apart (kerning):
    // the head is judged on the joined text, and never takes the last word.
    const auto kerned = [](const QString &text) { return text.contains(u' ') ? 1.0 : 10.0 * qreal(text.size()); };
    EXPECT_EQ(fitSessionTitle(QStringLiteral("aaaa bbbb cccc dddd eeee ffff"), 2, 100, kerned),
              QString::fromUtf8("aaaa bbbb cccc dddd eeee\u2026"));
}

TEST(SessionTitleTest, SubtitleNamesThePieceUnlessTheNameHoldsIt)
{
    const QDateTime created(QDate(2026, 3, 4), QTime(9, 5));
    struct Case {
        const char *name;
        std::optional<QString> piece;
        const char *subtitle;
    };
    const Case cases[] = {
        {"New Session", std::nullopt, "2026-03-04 09:05"},
        {"Pass 1 \u00b7 Salt Roads", QStringLiteral("Salt Roads"), "2026-03-04 09:05"},
        {"Pass 1 \u00b7 salt roads", QStringLiteral("Salt Roads"), "Salt Roads \u00b7 2026-03-04 09:05"},
        {"Brainstorm", QStringLiteral("Salt Roads"), "Salt Roads \u00b7 2026-03-04 09:05"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(sessionSubtitle({"s", QString::fromUtf8(c.name), c.piece, created}), QString::fromUtf8(c.subtitle))
            << c.name;
}

TEST(SessionTitleTest, SubtitleDateIsLocalAndTwentyFourHour)
{
    const QByteArray oldTZ = qgetenv("TZ");
    qputenv("TZ", "Europe/Berlin");
    tzset();
    const QDateTime lateUTC(QDate(2026, 3, 4), QTime(22, 30), QTimeZone::utc());
    EXPECT_EQ(sessionSubtitle({"s", "Brainstorm", std::nullopt, lateUTC}), "2026-03-04 23:30");
    if (oldTZ.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", oldTZ);
    tzset();
}

TEST(SessionTitleTest, HeaderTitleMutesOnlyAPassLabel)
{
    struct Case {
        const char *name;
        const char *muted;
    };
    const Case cases[] = {
        {"Pass 12 \u00b7 Salt Roads", "Pass 12 \u00b7 "},
        {"Pass 2 \u00b7 A \u00b7 B", "Pass 2 \u00b7 "},
        {"Pass \u0663 \u00b7 Salt Roads", "Pass \u0663 \u00b7 "}, // a digit of another script
        {"Pass 1a \u00b7 Salt Roads", ""},
        {"Blind 12 \u00b7 Salt Roads", ""},
        {"Pass  \u00b7 Salt Roads", ""},
        {"Pass 12", ""},
        {"Pass 12\u00b7Salt Roads", ""},
    };
    for (const Case &c : cases) {
        const QString name = QString::fromUtf8(c.name);
        const SessionHeaderTitle title = sessionHeaderTitle(name);
        EXPECT_EQ(title.muted, QString::fromUtf8(c.muted)) << c.name;
        EXPECT_EQ(title.muted + title.rest, name) << c.name;
    }
}
