/*
 * Tests the raw values of Post's enums, Post equality, and the PostFrontmatter functions that work
 * on a leading block of "key: value" lines between "---" delimiters: parse, split, rewrite, stamp,
 * stats reading and title derivation. Most tests are tables of text and expected result. Several
 * check that the functions agree with one another: a rewritten text must parse to the old map plus
 * the new pairs, and keep its title. LF, CR LF and lone-CR line ends are all covered.
 */
#include "library/frontmatter.h"
#include "testutil.h"

#include <QDateTime>
#include <gtest/gtest.h>

using library::Frontmatter;
using library::FrontmatterPairs;
using library::Post;
namespace PostFrontmatter = library::PostFrontmatter;

namespace {

// The pairs for a writer's first-draft post: "type: post", "pass_state: First Draft", "origin:
// writer", in that order, as the rewrite example below expects them.
const FrontmatterPairs kDefaults =
    PostFrontmatter::defaultFrontmatter(Post::ContentType::post, Post::PassState::firstDraft, Post::Origin::writer);

} // namespace

TEST(PostEnums, RawValuesRoundTripExactly)
{
    // Each case's raw value converts back to the same case, and conversion is exact: a different
    // case ("first draft", "Outline") or a leading space (" ai") gives no value.
    EXPECT_EQ(Post::PassState::allCases().size(), 3);
    for (auto s : Post::PassState::allCases())
        EXPECT_EQ(Post::PassState::fromRawValue(s.rawValue()), s);
    for (auto t : Post::ContentType::allCases())
        EXPECT_EQ(Post::ContentType::fromRawValue(t.rawValue()), t);
    EXPECT_EQ(Post::PassState(Post::PassState::pass1Done).rawValue(), "Pass-1 Done");
    EXPECT_EQ(Post::Origin::fromRawValue("ai"), Post::Origin::ai);
    EXPECT_FALSE(Post::PassState::fromRawValue("first draft"));
    EXPECT_FALSE(Post::ContentType::fromRawValue("Outline"));
    EXPECT_FALSE(Post::Origin::fromRawValue(" ai"));
}

TEST(PostFrontmatter, DefaultPairsInOrder)
{
    const FrontmatterPairs pairs =
        PostFrontmatter::defaultFrontmatter(Post::ContentType::outline, Post::PassState::pass2Done, Post::Origin::ai);
    // Pairs come out in the argument order type, pass_state, origin, each as the enum case's raw
    // value.
    const FrontmatterPairs expected{{"type", "outline"}, {"pass_state", "Pass-2 Done"}, {"origin", "ai"}};
    EXPECT_EQ(pairs, expected);
}

// What the parse reads, and reads again after a rewrite of the pass state
// (which writes LF only): nothing but pass_state changes.
TEST(PostFrontmatter, ParseTable)
{
    struct Case {
        const char *name;
        QString text;
        Frontmatter expected;
        // A rewrite puts a block of its own in front of an unclosed one.
        bool unclosed = false;
    };
    // The block is read only when the first non-blank line opens it; " ---\t" opens one, but
    // "----" and "--- x" are no delimiters. A line splits at its first colon, so "::x: 1" gives
    // the empty key and ":x: 1", and "draft" without a colon is dropped. One outer quote pair is
    // removed ("'it's'" gives "it's", "\" in \"" keeps " in "), and so is a lone leading quote
    // ("'open" gives "open"). With a key repeated, the last line's value is kept.
    const Case cases[] = {
        {"empty", "", {}},
        {"leading blank lines", "\n  \n---\ntype: outline\n---\nBody", {{"type", "outline"}}},
        {"heading first", "# Title\n---\ntype: outline\n---\n", {}},
        {"unclosed reads to the end",
         "---\ntype: outline\nBody text\nlate: yes\n",
         {{"type", "outline"}, {"late", "yes"}},
         true},
        {"quotes stripped",
         "---\norigin: 'ai'\nnote: 'it's'\nx: 'open\ny: \" in \"\n---\n",
         {{"origin", "ai"}, {"note", "it's"}, {"x", "open"}, {"y", " in "}}},
        {"later key wins", "---\ntype: post\ntype: outline\n---\n", {{"type", "outline"}}},
        {"empty key", "---\n::x: 1\ndraft\n---\n", {{"", ":x: 1"}}},
        {"spaced delimiter, four hyphens are not", " ---\t\na: 1\n----\n---\nb: 2\n", {{"a", "1"}}},
        {"stops at the closing delimiter", "---\na: 1\n---\nb: 2\n", {{"a", "1"}}},
        {"three hyphens and text are no delimiter", "--- x\na: 1\n---\n", {}},
        {"CR LF", "---\r\ntype: outline\r\norigin: ai\r\n---\r\nBody\r\n", {{"type", "outline"}, {"origin", "ai"}}},
        // A lone CR ends a line, as every write ends it.
        {"lone CR in a block of LF lines",
         "---\ntitle: Walk\nnote: kept\rtype: outline\n---\n- idea\n",
         {{"title", "Walk"}, {"note", "kept"}, {"type", "outline"}}},
        {"CR alone throughout",
         "---\rtype: outline\rorigin: ai\r---\r- idea\r\rMore\r",
         {{"type", "outline"}, {"origin", "ai"}}},
        {"a lone CR before a delimiter closes the block", "---\ra: 1\r---\rb: 2\r", {{"a", "1"}}},
        {"LF CR is two line ends", "---\na: 1\n\rb: 2\n---\n", {{"a", "1"}, {"b", "2"}}},
        {"CR alone, unclosed", "---\rtype: outline\rlate: yes", {{"type", "outline"}, {"late", "yes"}}, true},
    };
    // Each case is parsed; then, unless unclosed, it is rewritten with pass_state set and parsed
    // again.
    for (const Case &c : cases) {
        // A lone CR ends a line and CR LF is one line end, but LF followed by CR is two, so
        // "\n\rb: 2" still reads b as a key of the block.
        EXPECT_EQ(PostFrontmatter::parseFrontmatter(c.text), c.expected) << c.name;
        if (c.unclosed)
            continue;
        const QString rewritten = PostFrontmatter::rewriteFrontmatter(c.text, {{"pass_state", "Pass-1 Done"}});
        Frontmatter expected = c.expected;
        // insert overwrites a pass_state the case already had, so the expected map is right
        // whether the key was present or not.
        expected.insert("pass_state", "Pass-1 Done");
        EXPECT_EQ(PostFrontmatter::parseFrontmatter(rewritten), expected) << c.name;
        // The rewrite touches only the block, so the derived title must not change.
        EXPECT_EQ(PostFrontmatter::deriveTitle(rewritten), PostFrontmatter::deriveTitle(c.text)) << c.name;
    }
}

TEST(PostFrontmatter, FlagsAndDraftTests)
{
    struct Case {
        Frontmatter fm;
        PostFrontmatter::Flags flags;
        bool untouched;
        bool writerPost;
    };
    using CT = Post::ContentType;
    using PS = Post::PassState;
    using O = Post::Origin;
    // A missing or unrecognised value ("Outline", "pass-1 done", "robot") falls back to post,
    // firstDraft and writer. In these rows a draft is untouched only when all three flags are
    // those defaults. It is a writer post when type is post and origin is writer, whatever the
    // pass state.
    const Case cases[] = {
        {{}, {CT::post, PS::firstDraft, O::writer}, true, true},
        {{{"type", "Outline"}}, {CT::post, PS::firstDraft, O::writer}, true, true},
        {{{"type", "outline"}}, {CT::outline, PS::firstDraft, O::writer}, false, false},
        {{{"pass_state", "Pass-2 Done"}}, {CT::post, PS::pass2Done, O::writer}, false, true},
        {{{"origin", "ai"}}, {CT::post, PS::firstDraft, O::ai}, false, false},
        {{{"pass_state", "pass-1 done"}, {"origin", "robot"}}, {CT::post, PS::firstDraft, O::writer}, true, true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(PostFrontmatter::frontmatterFlags(c.fm), c.flags);
        EXPECT_EQ(PostFrontmatter::isUntouchedWriterDraft(c.fm), c.untouched);
        EXPECT_EQ(PostFrontmatter::isWriterPost(c.fm), c.writerPost);
    }
}

TEST(PostFrontmatter, SplitTable)
{
    struct Case {
        const char *name;
        QString text;
        QString block;
        QString body;
    };
    // The block includes its delimiters and keeps their line ends as written. Leading blank lines
    // belong to neither part. A closing delimiter at the very end gets "\n" added, even in a
    // CR-only text. An unclosed block counts as no block, so the whole text is body.
    const Case cases[] = {
        {"empty", "", "", ""},
        {"no block", "# Notes\nText\n", "", "# Notes\nText\n"},
        {"leading blank lines are in neither part", "\n\n---\ntype: outline\n---\nBody", "---\ntype: outline\n---\n",
         "Body"},
        {"body keeps its final LF and leading blank line", "---\na: b\n---\n\nBody\n", "---\na: b\n---\n", "\nBody\n"},
        {"ends on the delimiter with LF", "---\na: b\n---\n", "---\na: b\n---\n", ""},
        {"ends on the delimiter without LF", "---\na: b\n---", "---\na: b\n---\n", ""},
        {"unclosed is no block", "---\na: b\nBody", "", "---\na: b\nBody"},
        {"CR LF", "---\r\na: b\r\n---\r\nBody\r\n", "---\r\na: b\r\n---\r\n", "Body\r\n"},
        {"CR alone", "---\ra: b\r---\rBody\r", "---\ra: b\r---\r", "Body\r"},
        {"CR alone, ending on the delimiter", "\r\r---\ra: b\r---", "---\ra: b\r---\n", ""},
        {"mixed", "---\na: b\r---\r\nBody", "---\na: b\r---\r\n", "Body"},
    };
    for (const Case &c : cases) {
        const PostFrontmatter::Split split = PostFrontmatter::splitFrontmatter(c.text);
        EXPECT_EQ(split.block, c.block) << c.name;
        EXPECT_EQ(split.body, c.body) << c.name;
    }
}

TEST(PostFrontmatter, RewriteExampleLineByLine)
{
    // The existing type line is replaced in place, its extra space and quotes gone. The missing
    // pass_state and origin go just before the closing delimiter, in pair order; every other line
    // stays.
    const QStringList before{"---", "title: Notes", "type:  'outline'", "---", "# Notes"};
    const QStringList after{"---", "title: Notes", "type: post", "pass_state: First Draft", "origin: writer",
                            "---", "# Notes"};
    EXPECT_EQ(PostFrontmatter::rewriteFrontmatter(before.join('\n'), kDefaults).split('\n'), after);

    const QStringList fresh{"---", "type: post", "pass_state: First Draft", "origin: writer", "---", "# Notes"};
    // Text without a block gets a fresh block in front, holding the pairs in order.
    EXPECT_EQ(PostFrontmatter::rewriteFrontmatter("# Notes", kDefaults).split('\n'), fresh);
}

TEST(PostFrontmatter, RewriteTable)
{
    struct Case {
        const char *name;
        QString text;
        FrontmatterPairs pairs;
        QString expected;
    };
    // Every line the parser reads under a pair's key is replaced in place, duplicates included.
    // Keys not found are added before the closing delimiter, in pair order. When the same key
    // comes twice in the pairs, only the last value is written: one "x: 3" line, not two.
    const Case cases[] = {
        {"leading blank lines stay in front",
         "\n\n---\ntype: outline\n---\nBody",
         {{"type", "post"}},
         "\n\n---\ntype: post\n---\nBody"},
        {"duplicates all replaced",
         "---\ntype: a\nx: 1\ntype: b\n---\n",
         {{"type", "post"}},
         "---\ntype: post\nx: 1\ntype: post\n---\n"},
        {"missing keys before the closing delimiter, in pair order",
         "---\nx: 1\n---\nB",
         {{"b", "2"}, {"x", "9"}, {"a", "1"}},
         "---\nx: 9\nb: 2\na: 1\n---\nB"},
        {"later pair wins", "---\nx: 1\n---\n", {{"x", "2"}, {"x", "3"}}, "---\nx: 3\n---\n"},
        // As the parser reads them: "::x: 1" has the empty key, a colon-less line none.
        {"lines the parser reads under another key or none stay",
         "---\n::x: 1\ndraft\nkeep me\n---\n",
         {{"x", "2"}, {"draft", "no"}},
         "---\n::x: 1\ndraft\nkeep me\nx: 2\ndraft: no\n---\n"},
        {"delimiters and blank lines stay as written",
         " ---  \n\ntitle: \"T\"\n--- \nBody",
         {{"origin", "ai"}},
         " ---  \n\ntitle: \"T\"\norigin: ai\n--- \nBody"},
        {"unclosed gets a new block in front",
         "---\na: b\nBody",
         {{"type", "post"}},
         "---\ntype: post\n---\n---\na: b\nBody"},
        {"ending on the delimiter", "---\na: b\n---", {{"a", "c"}}, "---\na: c\n---\n"},
        // A line break in a key or value would add lines of its own.
        {"line breaks written as spaces",
         "---\nx: 1\n---\nB",
         {{"x", "a\nb"}, {"y", "c\r\nd\re"}, {"k\nz", "v"}},
         "---\nx: a b\ny: c  d e\nk z: v\n---\nB"},
        {"line breaks in a new block", "B", {{"x", "a\n---\nb"}}, "---\nx: a --- b\n---\nB"},
        // A file saved with CR LF, or with CR alone, keeps its one block and
        // is written with one line end throughout: LF, the body's included.
        {"CR LF",
         "---\r\ntitle: T\r\ntype: outline\r\ndraft\r\n---\r\nBody\r\n",
         {{"type", "post"}, {"draft", "x"}, {"origin", "ai"}},
         "---\ntitle: T\ntype: post\ndraft\ndraft: x\norigin: ai\n---\nBody\n"},
        {"lone CR",
         "---\rtitle: T\rtype: outline\r---\rBody\r\rMore\r",
         {{"type", "post"}},
         "---\ntitle: T\ntype: post\n---\nBody\n\nMore\n"},
        {"mixed",
         "\r\n---\r\ntype: outline\n---\rBody\r\n\rEnd\n",
         {{"type", "post"}, {"origin", "ai"}},
         "\n---\ntype: post\norigin: ai\n---\nBody\n\nEnd\n"},
        {"CR LF without a block", "# T\r\nBody\rEnd", {{"type", "post"}}, "---\ntype: post\n---\n# T\nBody\nEnd"},
    };
    // Each CR and LF inside a key or value becomes a space, so "c\r\nd" becomes "c  d" with two
    // spaces. Text saved with CR LF or lone CR comes out with LF throughout, body included. An
    // unclosed block, read by the parser to the end, gets a new block put in front of it.
    for (const Case &c : cases)
        EXPECT_EQ(PostFrontmatter::rewriteFrontmatter(c.text, c.pairs), c.expected) << c.name;
}

TEST(PostFrontmatter, PostBytesEndEveryLineInLF)
{
    // Block and body are joined, each CR LF, lone CR and LF becomes one LF (so "\n\r" gives two),
    // and the result is UTF-8, where é is C3 A9.
    EXPECT_EQ(PostFrontmatter::postBytes("---\r\na: b\r\n---\r\n", "Caf\u00e9\r\nx\ry\n\r"),
              QByteArray("---\na: b\n---\nCaf\xc3\xa9\nx\ny\n\n"));
    // A null block adds nothing in front of the body.
    EXPECT_EQ(PostFrontmatter::postBytes(QString(), "Body\n"), QByteArray("Body\n"));
}

TEST(PostFrontmatter, RewriteThenParseAgrees)
{
    // Stamping a CR LF text with a block keeps one block (exactly two "---"), and stamping its own
    // result again changes nothing.
    const QString crlf = "---\r\ntype: outline\r\n---\r\n- idea\r\n";
    const QString once = PostFrontmatter::stampNewPost(crlf, Post::Origin::ai);
    EXPECT_EQ(PostFrontmatter::parseFrontmatter(once),
              (Frontmatter{{"type", "post"}, {"pass_state", "First Draft"}, {"origin", "ai"}}));
    EXPECT_EQ(once.count("---"), 2);
    EXPECT_EQ(PostFrontmatter::stampNewPost(once, Post::Origin::ai), once);
}

// A rewritten value reads back whatever white space starts a duplicate key
// line: the rewrite replaces exactly the lines the parser reads as the key.
TEST(PostFrontmatter, RewriteReplacesEveryLineTheParserReadsAsTheKey)
{
    // Each lead character goes in front of a second "type" line. Whether the parser takes it as
    // leading white space or as a line end (as CR is), the rewrite must leave no "type" line
    // reading outline. The body after the block must still be "Body\n".
    const struct {
        const char *name;
        QString lead;
    } cases[] = {
        {"tab", "\t"},
        {"space", " "},
        {"no-break space", "\u00a0"},
        {"vertical tab", "\v"},
        {"form feed", "\f"},
        {"carriage return", "\r"},
        {"next line", "\u0085"},
        {"line separator", "\u2028"},
        {"paragraph separator", "\u2029"},
    };
    for (const auto &c : cases) {
        const QString text = "---\ntype: outline\n" + c.lead + "type: outline\norigin: ai\n---\nBody\n";
        const QString rewritten = PostFrontmatter::rewriteFrontmatter(text, {{"type", "post"}});
        EXPECT_EQ(PostFrontmatter::parseFrontmatter(rewritten), (Frontmatter{{"type", "post"}, {"origin", "ai"}}))
            << c.name;
        EXPECT_EQ(PostFrontmatter::splitFrontmatter(rewritten).body, "Body\n") << c.name;
    }
}

TEST(PostFrontmatter, StampNewPost)
{
    // Without a block, a fresh one is put in front, in the order type, pass_state, origin. With
    // one, the existing keys are replaced in place: origin ai becomes writer, and Pass-2 Done goes
    // back to First Draft. The missing type is added last.
    EXPECT_EQ(PostFrontmatter::stampNewPost("Hello", Post::Origin::ai),
              "---\ntype: post\npass_state: First Draft\norigin: ai\n---\nHello");
    EXPECT_EQ(PostFrontmatter::stampNewPost("---\norigin: ai\npass_state: Pass-2 Done\n---\n", Post::Origin::writer),
              "---\norigin: writer\npass_state: First Draft\ntype: post\n---\n");
}

TEST(PostFrontmatter, FirstDraftStatsTable)
{
    // Every stats key needs a value. The capture time is a local date-time with seconds and no
    // zone. Numbers may take exponent or hex-float form: 0x1p-2 reads as 0.25 and 1e-3 as 0.001.
    const Frontmatter complete{{"stats_captured", "2025-03-14T09:05:00"},
                               {"stats_burstiness", "-0.667"},
                               {"stats_type_token_ratio", "1.000"},
                               {"stats_sentence_variation", "0x1p-2"},
                               {"stats_trigram_repetition", "1e-3"}};
    const auto stats = PostFrontmatter::readFirstDraftStats(complete);
    ASSERT_TRUE(stats);
    EXPECT_EQ(stats->captured, QDateTime(QDate(2025, 3, 14), QTime(9, 5)));
    EXPECT_EQ(stats->stats, (library::DraftStats{-0.667, 1.0, 0.25, 0.001}));

    struct Case {
        const char *name;
        QString key;
        std::optional<QString> value; // none: key removed
    };
    // Each row changes one key of the complete map, and one bad or missing value is enough for no
    // stats at all: a zone suffix, missing seconds, 30 February, infinity, NaN, 1e999 overflowing,
    // trailing text, an empty value or a decimal comma.
    const Case refused[] = {
        {"zone designator", "stats_captured", "2025-03-14T09:05:00Z"},
        {"no seconds", "stats_captured", "2025-03-14T09:05"},
        {"not a date", "stats_captured", "2025-02-30T09:05:00"},
        {"no date", "stats_captured", std::nullopt},
        {"inf", "stats_burstiness", "inf"},
        {"nan", "stats_type_token_ratio", "nan"},
        {"overflow", "stats_type_token_ratio", "1e999"},
        {"trailing text", "stats_sentence_variation", "0.5x"},
        {"empty", "stats_sentence_variation", ""},
        {"comma", "stats_trigram_repetition", "0,5"},
        {"missing", "stats_trigram_repetition", std::nullopt},
    };
    for (const Case &c : refused) {
        Frontmatter fm = complete;
        if (c.value)
            fm.insert(c.key, *c.value);
        else
            fm.remove(c.key);
        EXPECT_FALSE(PostFrontmatter::readFirstDraftStats(fm)) << c.name;
    }
}

TEST(PostFrontmatter, StatsDateRoundTrip)
{
    const QDateTime when(QDate(2025, 3, 14), QTime(9, 5));
    // Seconds are always written (09:05 becomes 09:05:00), and the parse accepts no leading space.
    EXPECT_EQ(PostFrontmatter::formatStatsDate(when), "2025-03-14T09:05:00");
    EXPECT_EQ(PostFrontmatter::parseStatsDate("2025-03-14T09:05:00"), when);
    EXPECT_FALSE(PostFrontmatter::parseStatsDate(" 2025-03-14T09:05:00"));
}

TEST(PostTitle, TitleRuleTable)
{
    struct Case {
        QString text;
        QString title;
    };
    // The title comes from the first non-blank line after a closed block. Leading and trailing '#'
    // marks and white space are trimmed, tabs and no-break spaces included. That line alone
    // decides: "#" with "Second" after it gives "untitled", not "Second". An unclosed block, or
    // one with nothing after it, also gives "untitled". A block that follows a heading is plain
    // body.
    const Case cases[] = {
        {"", "untitled"},
        {"\n  \n", "untitled"},
        {"## Draft two ##", "Draft two"},
        {"#\tSpaced\u00a0#  ", "Spaced"},
        {"###", "untitled"},
        {"- Idea\n  - more", "- Idea"},
        {"\n\n  Plain first line  \n# Later", "Plain first line"},
        {"---\ntype: post\n---\n\n# Hello\n", "Hello"},
        {"\n---\ntype: post\n---\nAfter", "After"},
        {"---\ntype: post\nno closing", "untitled"},
        {"---\ntype: post\n---", "untitled"},
        {"---\ntype: post\n---\n#\nSecond", "untitled"},
        {"# Title\n---\nx: y\n---\n", "Title"},
        {"---\r\ntype: post\r\n---\r\n# Hi\r\n", "Hi"},
        {"---\rtype: post\r---\r\r# Hi\rBody\r", "Hi"},
        {"# Hi\rBody", "Hi"},
        {"---\rtype: post\r---", "untitled"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PostFrontmatter::deriveTitle(c.text), c.title) << ::testing::PrintToString(c.text);
}

TEST(PostRecord, EqualityComparesEveryField)
{
    // b starts as a copy of a, and each of isArchived, firstDraftStats and micropubURL, changed
    // alone, must make the two unequal; b is reset from a between changes.
    Post a;
    a.id = "x";
    Post b = a;
    EXPECT_EQ(a, b);
    b.isArchived = true;
    EXPECT_NE(a, b);
    b = a;
    b.firstDraftStats = Post::FirstDraftStats{QDateTime::currentDateTime(), {}};
    EXPECT_NE(a, b);
    b = a;
    b.micropubURL = QString("https://example.com/1");
    EXPECT_NE(a, b);
}
