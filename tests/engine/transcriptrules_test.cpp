/*
 * Checks the pure rules of engine::TranscriptRules: how a warning notice splits into title and
 * detail, how a kickoff notice is titled, which rows show and which one is emphasised, what
 * composer keys do, which links open, and how wide and how long a row's text may be. Each test
 * feeds literal inputs and compares returned values, so no state is shared and the tests run in
 * any order.
 */
#include "engine/transcriptrules.h"

#include <gtest/gtest.h>

using namespace engine;
using namespace engine::TranscriptRules;
using Kind = SessionRow::NoticeKind;
using Speaker = SessionRow::Speaker;

// The split happens at the first colon that is followed by a space, so a colon with no space
// leaves the whole text as the title and no detail. A wait phrase with an elapsed time becomes the
// shorter model-wait wording, with or without its final dot.
TEST(TranscriptRules, WarningSplitsAtTheFirstSeparatorAndRewritesTheWait)
{
    struct Case {
        QString text;
        Warning warning;
    };
    const QList<Case> cases{
        {"Operation interrupted: waiting for model response (2m 14s elapsed).",
         {"Operation interrupted", "waiting on the model — 2m 14s"}},
        {"Operation interrupted: waiting for model response (12s elapsed)",
         {"Operation interrupted", "waiting on the model — 12s"}},
        // 37 characters once the dot is dropped: not rewritten, dot kept.
        {"Lost: waiting for model response ( elapsed).", {"Lost", "waiting for model response ( elapsed)."}},
        {"Turn failed: the engine went away.", {"Turn failed", "the engine went away."}},
        {"Resume failed: load: timed out", {"Resume failed", "load: timed out"}},
        {"Connection lost", {"Connection lost", std::nullopt}},
        {"Colon:without space", {"Colon:without space", std::nullopt}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(splitWarning(c.text), c.warning) << c.text.toStdString();
    EXPECT_TRUE(isWarning(Kind::interrupted) && isWarning(Kind::connectionLost) && isWarning(Kind::failed));
    EXPECT_FALSE(isWarning(Kind::refused) || isWarning(Kind::kickoff) || isWarning(Kind::plain));
}

// Only the first line is kept, and a leading doubled Pass collapses to one. Pass Passing stays as
// it is because its second word is not Pass on its own, and an empty text gives an empty title.
TEST(TranscriptRules, KickoffTitleIsTheFirstLineSaidOnce)
{
    EXPECT_EQ(kickoffTitle("Pass Pass 1 — paragraph level and up.\nPiece: /a/post.md\nRules"),
              "Pass 1 — paragraph level and up.");
    EXPECT_EQ(kickoffTitle("Pass Pass 2"), "Pass 2");
    EXPECT_EQ(kickoffTitle("Blind Read\nmore"), "Blind Read");
    EXPECT_EQ(kickoffTitle("Pass Passing"), "Pass Passing");
    EXPECT_EQ(kickoffTitle(""), "");
}

TEST(TranscriptRules, VisibleRowsAndTheEmphasisedLastOne)
{
    const SessionRow user = SessionRow::make(SessionRow::text("hi", Speaker::user, Kind::plain));
    const SessionRow warning = SessionRow::make(SessionRow::notice("Lost: x", Kind::connectionLost));
    const SessionRow thought = SessionRow::make(SessionRow::Thought{"hmm"});
    const SessionRow raw = SessionRow::make(SessionRow::Raw{"plan", "{}"});
    review::FixCard hedging;
    hedging.pattern = "Hedging";
    const SessionRow card = SessionRow::make(hedging);
    const SessionRow note = SessionRow::make(review::ResearchCandidate{"p", "T", "u", "", "", {}});
    const QList<SessionRow> rows{user, thought, card, note, warning, raw};

    // Without the second flag, thoughts and raw rows are hidden while text, fix cards, research
    // notes and warnings stay in their order; with it every row shows.
    EXPECT_EQ(visibleRows(rows, false), (QList<SessionRow>{user, card, note, warning}));
    EXPECT_EQ(visibleRows(rows, true), rows);
    EXPECT_TRUE(visibleRows({thought, raw}, false).isEmpty());
    EXPECT_FALSE(lastVisibleRowID({thought, raw}, false));

    // The last visible row, by the same filter, and only while no turn streams.
    EXPECT_TRUE(isEmphasized(warning.id, rows, false, false));
    // The fourth argument set, a turn streaming, takes the emphasis away from every row.
    EXPECT_FALSE(isEmphasized(warning.id, rows, false, true));
    // With the third argument showing all rows, the raw row is last, so it takes the emphasis from
    // the warning.
    EXPECT_FALSE(isEmphasized(warning.id, rows, true, false));
    EXPECT_TRUE(isEmphasized(raw.id, rows, true, false));
    EXPECT_FALSE(isEmphasized(user.id, rows, false, false));

    const SessionRow kickoff = SessionRow::make(SessionRow::notice("Pass Pass 1", Kind::kickoff));
    // The padding of 8 goes only to a kickoff notice and only with the first flag set; any other
    // row, or a null pointer, gets 0.
    EXPECT_EQ(noticeTopPadding(true, &kickoff), 8);
    EXPECT_EQ(noticeTopPadding(false, &kickoff), 0);
    EXPECT_EQ(noticeTopPadding(true, &user), 0);
    EXPECT_EQ(noticeTopPadding(true, nullptr), 0);
}

TEST(TranscriptRules, ComposerKeysAndTheSendButton)
{
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        ComposerKey action;
    };
    // Return and keypad Enter send when only the keypad modifier is held, Shift alone inserts a
    // line feed, and every other combination or key is left to the text field.
    const QList<Case> cases{
        {Qt::Key_Return, Qt::NoModifier, ComposerKey::send},
        {Qt::Key_Enter, Qt::KeypadModifier, ComposerKey::send},
        {Qt::Key_Return, Qt::ShiftModifier, ComposerKey::appendLineFeed},
        {Qt::Key_Return, Qt::ShiftModifier | Qt::ControlModifier, ComposerKey::field},
        {Qt::Key_Return, Qt::AltModifier, ComposerKey::field},
        {Qt::Key_Return, Qt::ControlModifier, ComposerKey::field},
        {Qt::Key_A, Qt::NoModifier, ComposerKey::field},
        {Qt::Key_A, Qt::ShiftModifier, ComposerKey::field},
    };
    for (const Case &c : cases)
        EXPECT_EQ(composerKey(c.key, c.modifiers), c.action) << c.key << " " << c.modifiers.toInt();

    // A whitespace-only draft cannot be sent, but with the second flag set the button is enabled
    // anyway; trimming strips only outer whitespace and line breaks.
    EXPECT_FALSE(canSendOrStop(" \n\t ", false));
    EXPECT_TRUE(canSendOrStop(" \n\t ", true));
    EXPECT_TRUE(canSendOrStop(" a\n", false));
    EXPECT_EQ(trimmedDraft(" \n a b \n"), "a b");
}

TEST(TranscriptRules, OnlyWebLinksOpen)
{
    // Only the http and https schemes open, in any letter case; other schemes, look-alike schemes
    // and text with no scheme are refused.
    for (const char *link : {"http://a.example", "https://a.example/x?y", "HTTPS://A.EXAMPLE", "Http://a.example"})
        EXPECT_TRUE(isOpenableLink(QUrl(link))) << link;
    for (const char *link : {"mailto:a@b.example", "file:///etc/passwd", "javascript:alert(1)", "a.example/x", "",
                             "ftp://a.example", "httpx://a.example"})
        EXPECT_FALSE(isOpenableLink(QUrl(link))) << link;
}

TEST(TranscriptRules, UserBubbleWidth)
{
    // The cases fit 0.85 × (contentWidth − 32), floored at zero: 356 gives 0.85 × 324 = 275.4, and
    // 1400 is first capped to 720, giving 0.85 × 688 = 584.8.
    EXPECT_DOUBLE_EQ(userBubbleMaxWidth(356), 275.4);
    EXPECT_DOUBLE_EQ(userBubbleMaxWidth(720), 584.8);
    EXPECT_DOUBLE_EQ(userBubbleMaxWidth(1400), 584.8);
    EXPECT_DOUBLE_EQ(userBubbleMaxWidth(20), 0.0);
    EXPECT_DOUBLE_EQ(contentWidth(356), 356);
    EXPECT_DOUBLE_EQ(contentWidth(900), 720);
}

// A row shows at most kShownUnits of its text, never half a character.
TEST(TranscriptRules, ARowShowsTheStartOfAHugeTextAndSplitsNoCharacter)
{
    const qsizetype limit = kShownUnits;
    const QString exact(limit, u'a');
    EXPECT_EQ(shownText(""), "");
    EXPECT_EQ(shownText("a short message"), "a short message");
    EXPECT_EQ(shownText(exact), exact);
    // One unit over the limit keeps exactly kShownUnits units and appends the ellipsis after them.
    EXPECT_EQ(shownText(exact + u'b'), exact + u'\u2026');
    // A pair that would be cut goes whole to the part left out.
    const QString pair = QString(limit - 1, u'a') + QStringLiteral("\U0001F600tail");
    EXPECT_EQ(shownText(pair), QString(limit - 1, u'a') + u'\u2026');
}
