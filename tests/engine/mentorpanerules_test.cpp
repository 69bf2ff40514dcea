/*
 * Table-driven tests for the pure rule functions behind the pass bar and the mentor pane, plus the
 * incremental grapheme counter. Each rule case feeds a small state value (a pass kind, a phase,
 * flags, a readiness) and compares the returned text or decision to an expected one. The
 * GraphemeTally tests apply a long run of random or edge-placed edits to one text. After each edit
 * they check the tally's running count against a full recount with graphemeCount. The tally
 * therefore keeps state between calls, and each call must describe exactly the edit made since the
 * previous call.
 */
#include "engine/mentorpanerules.h"
#include "engine/passbarrules.h"

#include "foundation/text.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <QRandomGenerator>

using namespace engine;
using library::PassKind;
using library::Post;
using Phase = MentorPhase;

namespace {

// Only id, title and passState are set, with the id doubling as the title; every other Post field
// keeps its default.
Post post(const QString &id, Post::PassState state)
{
    Post p;
    p.id = id;
    p.title = id;
    p.passState = state;
    return p;
}

} // namespace

TEST(PassBarRules, TheCaptionNamesTheChosenPassAndTheSelectedPiecesState)
{
    // Two posts in different states show that the caption follows the selected piece. An id
    // missing from the list ("gone"), no selection, or an empty list all fall back to an em dash.
    const QList<Post> posts{post("a", Post::PassState::firstDraft), post("b", Post::PassState::pass1Done)};
    struct Case {
        PassKind kind;
        std::optional<QString> selected;
        QList<Post> posts;
        QString caption;
    };
    const std::vector<Case> cases{
        {PassKind::pass1, "a", posts, "PASS 1 · FIRST DRAFT"},
        {PassKind::pass1, "b", posts, "PASS 1 · PASS-1 DONE"},
        {PassKind::pass2, std::nullopt, posts, "PASS 2 · —"},
        {PassKind::pass2, "gone", posts, "PASS 2 · —"},
        {PassKind::pass1, "a", {}, "PASS 1 · —"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PassBarRules::caption(c.kind, PassBarRules::passStateLabel(c.posts, c.selected)), c.caption)
            << c.caption.toStdString();
}

// The estimate is characters divided by four, rounded up. For example, 4000 gives 1,000 and 4001
// gives 1000.25, which rounds up to 1,001. One character gives 1 and zero gives 0. In German,
// 4,938,272 / 4 = 1,234,568, grouped with dots.
TEST(PassBarRules, TheEstimateIsAQuarterOfTheCharactersRoundedUpAndGroupedByLocale)
{
    struct Case {
        PassKind kind;
        qsizetype characters;
        QLocale locale;
        QString label;
    };
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const std::vector<Case> cases{
        {PassKind::pass1, 4000, english, "Critiques paragraph level and up · ~1,000 tokens"},
        {PassKind::pass1, 4001, english, "Critiques paragraph level and up · ~1,001 tokens"},
        {PassKind::pass2, 1, english, "Critiques sentence level and below · ~1 tokens"},
        {PassKind::pass2, 0, english, "Critiques sentence level and below · ~0 tokens"},
        {PassKind::pass1, 4'938'272, QLocale(QLocale::German, QLocale::Germany),
         "Critiques paragraph level and up · ~1.234.568 tokens"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PassBarRules::estimateLabel(c.kind, PassBarRules::tokenEstimate(c.characters), c.locale), c.label);
    // A locale that leaves out the separator by default still groups.
    QLocale bare = english;
    // Here 1000 is passed directly as the estimate. The expected "1,000" shows that estimateLabel
    // groups digits even when the locale's options omit the separator.
    bare.setNumberOptions(QLocale::OmitGroupSeparator);
    EXPECT_EQ(PassBarRules::estimateLabel(PassKind::pass1, 1000, bare),
              "Critiques paragraph level and up · ~1,000 tokens");
    // With no estimate (nullopt), the label asks for a post to be opened instead of giving a
    // count.
    EXPECT_EQ(PassBarRules::estimateLabel(PassKind::pass1, std::nullopt, english), "Open a post to run a pass.");
}

TEST(PassBarRules, TheInstructionNamesTheResearchFolderOnlyWhenItExists)
{
    // The second field only decides whether a research line is added. The piece path is the folder
    // plus "/post.md", and the research path is the folder plus "/research".
    const QString with = PassBarRules::instructionFor(PassKind::pass1, {"/home/w/projects/Essays/walk", true});
    const QString without = PassBarRules::instructionFor(PassKind::pass1, {"/home/w/projects/Essays/walk", false});
    EXPECT_TRUE(with.contains("Piece: /home/w/projects/Essays/walk/post.md\n"));
    EXPECT_TRUE(with.contains("Research notes: /home/w/projects/Essays/walk/research\n"));
    EXPECT_FALSE(without.contains("Research notes"));
}

TEST(PassBarRules, TheJoinedCountMatchesCountingTheWholePrompt)
{
    using foundation::text::graphemeCount;
    // joinedCount must match a recount of the concatenation. A leading combining accent in the
    // text can merge with the instruction's last character, so a plain sum of the two counts would
    // be one too many.
    const QString instruction = PassBarRules::instructionFor(PassKind::pass2, {"/h/p", false});
    // Plain text, a combining accent that joins the instruction's last
    // character, an emoji sequence, and nothing.
    for (const QString &text : {QString("Hello.\nWorld"), QString::fromUtf8("\u0301 accent first"),
                                QString::fromUtf8("\U0001F469\u200D\U0001F4BB at work"), QString()}) {
        EXPECT_EQ(PassBarRules::joinedCount(instruction, graphemeCount(instruction), text, graphemeCount(text)),
                  graphemeCount(instruction + text))
            << text.toStdString();
    }
}

TEST(GraphemeTally, FollowsEditsAnywhereInTheText)
{
    using foundation::text::graphemeCount;
    // Pieces that are one cluster only together, or across a line end.
    const QStringList pieces{"a",
                             "\n",
                             "\r",
                             "\r\n",
                             QString::fromUtf8("e\u0301"),
                             QString::fromUtf8("\u0301"),
                             QString::fromUtf8("\U0001F1E9\U0001F1EA"),
                             QString::fromUtf8("\U0001F1E9"),
                             QString::fromUtf8("\u200D"),
                             QString::fromUtf8("\U0001F469"),
                             "word ",
                             "\n\n"};
    // A fixed seed makes the 600 edits repeat exactly, and the failure message reports the step
    // number.
    QRandomGenerator random(41);
    GraphemeTally tally;
    QString text;
    // The first call has no edit, so the tally starts from a full count of the empty text.
    tally.countAfter(text, std::nullopt);
    for (int step = 0; step < 600; ++step) {
        // The range includes text.size(), so inserts can also append at the very end.
        const qsizetype at = random.bounded(int(text.size() + 1));
        // Fields in order: position, removed text, added length. One of the two branches below
        // fills in removed or added.
        GraphemeTally::Edit edit{at, {}, 0};
        if (!text.isEmpty() && random.bounded(3) == 0) {
            // Removal length is 1 to 5, clamped to what remains after the position. When at equals
            // the size, nothing is removed and removed stays empty.
            const qsizetype length = std::min<qsizetype>(random.bounded(1, 6), text.size() - at);
            edit.removed = text.mid(at, length);
            text.remove(at, length);
        } else {
            // The pieces can merge with neighbours into one cluster: CR with LF, e with the
            // accent, two regional indicators, and a zero-width joiner between emoji.
            const QString &piece = pieces[random.bounded(int(pieces.size()))];
            edit.added = piece.size();
            text.insert(at, piece);
        }
        ASSERT_EQ(tally.countAfter(text, edit), graphemeCount(text)) << "step " << step;
    }
    // A text replaced whole (no edit told), and the same text again.
    text = "Fresh\r\nstart";
    // A whole replacement reported with no edit must be recounted from scratch.
    EXPECT_EQ(tally.countAfter(text, std::nullopt), graphemeCount(text));
    // An empty edit on unchanged text must leave the count as it is.
    EXPECT_EQ(tally.countAfter(text, GraphemeTally::Edit{0, {}, 0}), graphemeCount(text));
    EXPECT_EQ(tally.countAfter(QString(), std::nullopt), 0);
}

// A long text edited at and beside the edges of its lines and its ends:
// joining marks, line ends and deletions.
TEST(GraphemeTally, FollowsEditsAtTheEdgesOfALongText)
{
    using foundation::text::graphemeCount;
    // Forty lines of 75 characters, each ended by "\n" or, when the line number is a multiple of
    // three, by "\r\n".
    QString text;
    for (int line = 0; line < 40; ++line)
        text += QString("word ").repeated(15) + (line % 3 ? "\n" : "\r\n");
    GraphemeTally tally;
    ASSERT_EQ(tally.countAfter(text, std::nullopt), graphemeCount(text));
    // Each offset is applied from the start and from the end, with an accent, a line feed, a
    // letter, or a one-character deletion at each place.
    for (const qsizetype offset : {0, 1, 511, 512, 513, 1024, 1500}) {
        for (const bool fromEnd : {false, true}) {
            for (const QString &piece : {QString::fromUtf8("\u0301"), QString("\n"), QString("x"), QString()}) {
                const qsizetype at = fromEnd ? text.size() - offset : offset;
                GraphemeTally::Edit edit{at, {}, piece.size()};
                if (piece.isEmpty()) {
                    // Deletion clamps the position to size − 1, because an offset of 0 taken from
                    // the end points just past the last character.
                    edit.position = std::min(at, text.size() - 1);
                    edit.removed = text.mid(edit.position, 1);
                    text.remove(edit.position, 1);
                } else {
                    text.insert(at, piece);
                }
                ASSERT_EQ(tally.countAfter(text, edit), graphemeCount(text))
                    << "at " << at << " with " << piece.toStdString();
            }
        }
    }
}

// The flags are checked in order: no open piece, then no snapshot, then an engine that is not
// ready or is busy. The first one that applies gives the reason.
TEST(PassBarRules, TheBlindReadBlockerGivesTheFirstReasonThatApplies)
{
    struct Case {
        PassBarRules::BarState state;
        std::optional<QString> reason;
    };
    const QString noPiece = "Open a post to run a Blind Read.";
    const QString noSnapshot = "Needs a pass snapshot — run Pass 1 first.";
    const QString busy = "The mentor engine can't take the turn right now.";
    const std::vector<Case> cases{
        {{false, false, Phase::ready(), false, {}}, noPiece},
        {{false, true, Phase::ready(), false, {}}, noPiece},
        // The snapshot comes first, even while the engine is not ready.
        {{true, false, Phase::crashed(std::nullopt), false, {}}, noSnapshot},
        {{true, true, Phase::starting(), false, {}}, busy},
        {{true, true, Phase::ready(), true, {}}, busy},
        {{true, true, Phase::ready(), false, {}}, std::nullopt},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(PassBarRules::blindReadBlocker(c.state), c.reason);
        // The help text is the blocker's reason when there is one, and otherwise the fixed
        // description.
        EXPECT_EQ(PassBarRules::blindReadHelp(c.state),
                  c.reason.value_or("Judge the current document against the Pass-start snapshot — advisory only, "
                                    "nothing is recorded."));
    }
}

TEST(PassBarRules, RunNeedsAnOpenPieceAReadyIdleMentorAndTheKey)
{
    // Only a known missing key disables the run. An unknown readiness still allows it, provided
    // the other conditions hold.
    const PassReadiness missing = PassReadiness::missingKey("Nous Portal");
    struct Case {
        PassBarRules::BarState state;
        bool enabled;
    };
    const std::vector<Case> cases{
        {{true, false, Phase::ready(), false, PassReadiness::unknown()}, true},
        {{true, false, Phase::ready(), false, PassReadiness::ready()}, true},
        {{true, false, Phase::ready(), false, missing}, false},
        {{false, false, Phase::ready(), false, PassReadiness::ready()}, false},
        {{true, false, Phase::ready(), true, PassReadiness::ready()}, false},
        {{true, false, Phase::starting(), false, PassReadiness::ready()}, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PassBarRules::runEnabled(c.state), c.enabled);
    EXPECT_EQ(PassBarRules::runTitle(PassKind::pass2), "Run Pass 2");
    // The help names the missing key's provider. For an unknown readiness there is no help text.
    EXPECT_EQ(PassBarRules::runHelp(PassKind::pass2, missing),
              "Pass 2 needs a Nous Portal API key — add it in Settings → Provider Keys.");
    EXPECT_EQ(PassBarRules::runHelp(PassKind::pass1, PassReadiness::unknown()), std::nullopt);
    EXPECT_EQ(PassBarRules::missingKeyText(missing), "Missing Nous Portal key —");
    EXPECT_EQ(PassBarRules::missingKeyText(PassReadiness::ready()), std::nullopt);
}

// The gate flag matters only while idle or starting, where it turns the body into engineMissing.
// Ready and crashed phases ignore it.
TEST(MentorPaneRules, TheBodyFollowsThePhaseAndTheEngineCheck)
{
    using Body = MentorPaneRules::Body;
    struct Case {
        Phase phase;
        bool gateFailed;
        Body body;
    };
    const std::vector<Case> cases{
        {Phase::idle(), false, Body::starting},
        {Phase::starting(), false, Body::starting},
        {Phase::idle(), true, Body::engineMissing},
        {Phase::starting(), true, Body::engineMissing},
        {Phase::ready(), true, Body::ready},
        {Phase::crashed(std::nullopt), true, Body::crash},
        {Phase::crashed(QString("hi")), false, Body::crash},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MentorPaneRules::body(c.phase, c.gateFailed), c.body);
}

TEST(MentorPaneRules, HeaderPromptAndButtonTexts)
{
    // The caption takes the first eight characters of the chat entry's id and appears only while
    // ready. The "pass" entry, a starting phase, or no entry all give none.
    const SessionEntry chat{"0123456789abcdef", "Walk", QString("Walk"), QDateTime()};
    const SessionEntry pass{"pass", "Pass 1", QString("Walk"), QDateTime()};
    EXPECT_EQ(MentorPaneRules::sessionCaption(Phase::ready(), chat), "session 01234567");
    EXPECT_EQ(MentorPaneRules::sessionCaption(Phase::ready(), pass), std::nullopt);
    EXPECT_EQ(MentorPaneRules::sessionCaption(Phase::starting(), chat), std::nullopt);
    EXPECT_EQ(MentorPaneRules::sessionCaption(Phase::ready(), std::nullopt), std::nullopt);

    EXPECT_EQ(MentorPaneRules::followMessage(std::nullopt),
              "The mentor pane follows the open piece — open one to see its session here.");
    EXPECT_EQ(MentorPaneRules::followMessage(QString("Walk")),
              "The mentor pane follows “Walk” — start one below, or from the Sessions pane.");
    EXPECT_EQ(MentorPaneRules::newSessionHelp("Walk"), "Start a session on “Walk” — it hosts right here.");
    // The button shows only for the flag pair false then true. Either flip hides it.
    EXPECT_TRUE(MentorPaneRules::showsNewSession(Phase::ready(), false, true));
    EXPECT_FALSE(MentorPaneRules::showsNewSession(Phase::ready(), true, true));
    EXPECT_FALSE(MentorPaneRules::showsNewSession(Phase::ready(), false, false));

    // Zero fix cards give no label; any other count is shown after a middle dot.
    EXPECT_EQ(MentorPaneRules::fixCardsLabel(0), std::nullopt);
    EXPECT_EQ(MentorPaneRules::fixCardsLabel(3), "Fix Cards · 3");
    // The line comes from the prompt carried by the crashed phase. An empty or absent prompt gives
    // nothing.
    EXPECT_EQ(MentorPaneRules::lastPromptLine(Phase::crashed(QString("Tighten it"))), "Last prompt: Tighten it");
    EXPECT_EQ(MentorPaneRules::lastPromptLine(Phase::crashed(QString())), std::nullopt);
    EXPECT_EQ(MentorPaneRules::lastPromptLine(Phase::crashed(std::nullopt)), std::nullopt);
}
