/*
 * Tests how FixCardStore lists, orders, applies and promotes fix cards. Each test builds a fixture
 * Home, puts card files in a piece's cards folder with encodeCard or write, and checks what
 * loadCards, findCard, cardsForPiece, applyFix, fixChange, promote and learningsForPiece return
 * and what is left on disk. The promotion tests pin down the order of steps: the learning file is
 * written under learnings/<kind>, then the card is rewritten with its promotedAt. A failed rewrite
 * removes the learning again, and a refusal leaves both files as they were. The card helper builds
 * minimal cards, and g_temps with failSecondTemp makes the second temp file fail.
 */
#include "reviewfixture.h"

#include "foundation/fs.h"
#include "review/fixcardstore.h"
#include "review/learnings.h"
#include "synthetichome.h"
#include "testenv.h"

#include <QDir>
#include <QDirIterator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimeZone>

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace review;
using namespace reviewtest;
using Card = FixCardStore::StoredFixCard;

namespace {

// Builds a card with a fresh random id and only the fields these tests vary. Problem and anchor
// quote get non-empty placeholder text. Lane, emitter and the other fields keep Card's defaults.
Card card(const QString &pattern, const QDateTime &submitted, std::optional<qint64> rank)
{
    Card c;
    // A random id per call lets findCard tell the twenty cards below apart by id alone.
    c.id = QUuid::createUuid();
    c.submittedAt = submitted;
    c.rank = rank;
    c.pattern = pattern;
    c.problem = QStringLiteral("problem");
    c.anchor.quote = QStringLiteral("x");
    return c;
}

} // namespace

// --- Loading ------------------------------------------------------------------------

TEST(LoadCards, KeepsOnlyReadableJsonCardFiles)
{
    Home h;
    const QString cards = h.piece(QStringLiteral("essay")) + QStringLiteral("/cards");
    const Card good = card(QStringLiteral("good"), noon(2026, 1, 1), 1);
    // Of everything put in the folder, only this readable .json file should be listed.
    writeFile(cards + QStringLiteral("/good.json"), FixCardStore::encodeCard(good));
    // Truncated JSON must be dropped on its own, not make the whole listing fail.
    writeFile(cards + QStringLiteral("/broken.json"), "{\"id\":");
    // A valid card whose extension is upper case is still left out, so the .json match is
    // case-sensitive.
    writeFile(cards + QStringLiteral("/upper.JSON"),
              FixCardStore::encodeCard(card(QStringLiteral("u"), noon(2026, 1, 1), 1)));
    // A file with the wrong extension is ignored, whatever it holds.
    writeFile(cards + QStringLiteral("/notes.txt"), "hello");
    // A directory named like a card must not be read as one.
    QDir().mkpath(cards + QStringLiteral("/folder.json"));
    // Side files that are not plain files, or too big, are skipped unread.
    writeFile(h.root + QStringLiteral("/target.json"),
              FixCardStore::encodeCard(card(QStringLiteral("t"), noon(2026, 1, 1), 1)));
    // A symlink to a valid card outside the folder is skipped even though its target would decode.
    QFile::link(h.root + QStringLiteral("/target.json"), cards + QStringLiteral("/link.json"));
    // Opening a FIFO for reading waits for a writer, so it has to be skipped by its file type and
    // not by a failed read; mkfifo returns 0 on success.
    ASSERT_EQ(::mkfifo(QFile::encodeName(cards + QStringLiteral("/fifo.json")).constData(), 0600), 0);
    Card big = card(QStringLiteral("big"), noon(2026, 1, 1), 1);
    // The problem alone is kSideFileCap ASCII characters, so the encoded file is over the cap by
    // the rest of the JSON.
    big.problem = QString(FixCardStore::kSideFileCap, u'x');
    writeFile(cards + QStringLiteral("/big.json"), FixCardStore::encodeCard(big));

    const QList<FixCardStore::CardFile> loaded = FixCardStore::loadCards(cards);
    ASSERT_EQ(loaded.size(), 1);
    EXPECT_EQ(loaded[0].fileName, QStringLiteral("good.json"));
    EXPECT_EQ(loaded[0].card, good);
    // A cards folder that does not exist gives an empty list, not an error.
    EXPECT_TRUE(FixCardStore::loadCards(h.root + QStringLiteral("/missing")).isEmpty());
}

TEST(LoadCards, FindCardDecodesOnlyWhatCanMatch)
{
    Home h;
    const QString cards = h.piece(QStringLiteral("essay")) + QStringLiteral("/cards");
    QList<Card> all;
    // Twenty cards c0 to c19, with ranks 0 to 19, all in one folder.
    for (int i = 0; i < 20; ++i) {
        all.append(card(QStringLiteral("c%1").arg(i), noon(2026, 1, 1), i));
        writeFile(cards + QStringLiteral("/c%1.json").arg(i), FixCardStore::encodeCard(all.back()));
    }
    // An id spelt with JSON escapes is still found.
    const Card escaped = card(QStringLiteral("esc"), noon(2026, 1, 1), 1);
    QByteArray bytes = FixCardStore::encodeCard(escaped);
    // The id as upper-case text without braces, the form these tests expect for ids in files and
    // messages.
    const QByteArray id = escaped.id.toString(QUuid::WithoutBraces).toUpper().toLatin1();
    bytes.replace(id, "\\u00" + QByteArray::number(id[0], 16) + id.mid(1));
    writeFile(cards + QStringLiteral("/escaped.json"), bytes);

    const auto found = FixCardStore::findCard(cards, all[13].id);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->fileName, QStringLiteral("c13.json"));
    EXPECT_EQ(found->card, all[13]);
    ASSERT_TRUE(FixCardStore::findCard(cards, escaped.id));
    EXPECT_EQ(FixCardStore::findCard(cards, escaped.id)->fileName, QStringLiteral("escaped.json"));
    // A random id that no file holds gives an empty optional.
    EXPECT_FALSE(FixCardStore::findCard(cards, QUuid::createUuid()));
}

TEST(LoadCards, SyntheticHomeCardsAreRealCards)
{
    QTemporaryDir dir;
    testsupport::SyntheticHomeOptions options;
    // Two projects of ten pieces each give several cards folders to walk.
    options.projects = 2;
    options.piecesPerProject = 10;
    const auto summary = testsupport::generateSyntheticHome(dir.path(), options);
    ASSERT_GT(summary.cards, 0);
    int loaded = 0;
    // Visits every directory named "cards" at any depth under the generated Home.
    QDirIterator it(dir.path(), {QStringLiteral("cards")}, QDir::Dirs, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString cards = it.next();
        loaded += int(FixCardStore::loadCards(cards).size());
        for (const QString &name : entries(cards))
            EXPECT_TRUE(name.contains(QRegularExpression("^\\d{8}-\\d{6}-pattern-\\d+\\.json$"))) << name.toStdString();
    }
    // Every card the generator counted loads, so none of them falls into the skipped cases above.
    EXPECT_EQ(loaded, summary.cards);
}

// --- Order ----------------------------------------------------------------------------

TEST(CardOrder, NewestFirstThenRankThenGreaterName)
{
    // Two submission times one minute apart, so a card can belong to an earlier or a later batch.
    const QDateTime early = noon(2026, 3, 7);
    const QDateTime later = early.addSecs(60);
    struct Row {
        QString name;
        QDateTime submitted;
        std::optional<qint64> rank;
    };
    struct Case {
        const char *what;
        QList<Row> rows;
        QStringList expected;
    };
    // Rows are given out of their expected order, so the result has to come from cardOrder. Newest
    // date comes first, then rank ascending with ranked cards before unranked ones, then file name
    // descending.
    const Case cases[] = {
        {"a later batch leads, one batch in rank order",
         {{"b-1", early, 1}, {"later", later, 1}, {"b-3", early, 3}, {"b-2", early, 2}},
         {"later", "b-1", "b-2", "b-3"}},
        {"a ranked card before an unranked one", {{"none", early, std::nullopt}, {"two", early, 2}}, {"two", "none"}},
        {"equal date and rank: greater name first", {{"a.json", early, 1}, {"b.json", early, 1}}, {"b.json", "a.json"}},
        {"no ranks: greater name first",
         {{"a", early, std::nullopt}, {"c", early, std::nullopt}, {"b", early, std::nullopt}},
         {"c", "b", "a"}},
    };
    for (const Case &c : cases) {
        QList<FixCardStore::CardFile> files;
        for (const Row &row : c.rows)
            files.append({row.name, card(row.name, row.submitted, row.rank)});
        // cardOrder is the less-than of stable_sort: cardOrder(a, b) true puts a first.
        std::stable_sort(files.begin(), files.end(), FixCardStore::cardOrder);
        QStringList names;
        for (const auto &f : files)
            names.append(f.fileName);
        EXPECT_EQ(names, c.expected) << c.what;
    }
}

TEST(CardOrder, CardsForPieceListsAWrittenBatchInRankOrder)
{
    Home h;
    const QString piece = h.piece(QStringLiteral("essay"));
    const QDateTime first = noon(2026, 3, 7);
    // One batch of three written at `first`; the store numbers them 1 to 3 in input order.
    FixCardStore::write(
        piece, {input(QStringLiteral("one")), input(QStringLiteral("two")), input(QStringLiteral("three"))}, first);
    // A second batch one minute later, which should list ahead of the whole first batch.
    FixCardStore::write(piece, {input(QStringLiteral("later"))}, first.addSecs(60));
    QStringList patterns;
    // cardsForPiece takes the post.md path as well as the folder path checked below.
    for (const Card &c : FixCardStore::cardsForPiece(piece + QStringLiteral("/post.md")))
        patterns.append(c.pattern);
    EXPECT_EQ(patterns, (QStringList{"later", "one", "two", "three"}));
    EXPECT_EQ(FixCardStore::cardsForPiece(piece).size(), 4);
}

// --- Applying ----------------------------------------------------------------------------

TEST(ApplyFix, ReplacesTheNumberedOccurrenceOfMechanicalCards)
{
    // "twice" occurs once and "He said" twice, which gives cases both inside and outside the
    // occurrence count.
    const QString text = QStringLiteral("He said it twice. He said it.");
    struct Case {
        Card::Lane lane;
        QString quote;
        qint64 occurrence;
        QString fix;
        std::optional<QString> expected;
    };
    // A second "twice" and occurrence 0 both fail to match. A demonstration card gives no edit
    // even though its quote is found. An empty fix deletes the quote, leading space included.
    const Case cases[] = {
        {Card::Lane::mechanical, "twice", 1, "again", QStringLiteral("He said it again. He said it.")},
        {Card::Lane::mechanical, "twice", 2, "again", std::nullopt},
        {Card::Lane::mechanical, "He said", 2, "She said", QStringLiteral("He said it twice. She said it.")},
        {Card::Lane::mechanical, " twice", 1, "", QStringLiteral("He said it. He said it.")},
        {Card::Lane::mechanical, "twice", 0, "x", std::nullopt},
        {Card::Lane::demonstration, "twice", 1, "again", std::nullopt},
    };
    for (const Case &c : cases) {
        Card k = card(QStringLiteral("p"), noon(2026, 1, 1), 1);
        k.lane = c.lane;
        k.anchor.quote = c.quote;
        k.anchor.occurrence = c.occurrence;
        k.fix = c.fix;
        // applyFix returns the whole edited text, or nullopt when the card gives no edit.
        EXPECT_EQ(FixCardStore::applyFix(k, text), c.expected) << c.quote.toStdString() << " #" << c.occurrence;
        // Where the fix goes: the quote's span, the fix's length.
        const std::optional<foundation::text::Change> change = FixCardStore::fixChange(k, text);
        ASSERT_EQ(change.has_value(), c.expected.has_value()) << c.quote.toStdString();
        if (change) {
            EXPECT_EQ(text.mid(change->start, change->removed), c.quote);
            // added counts UTF-16 units, as QString::size does.
            EXPECT_EQ(change->added, c.fix.size());
        }
    }
}

// --- Promotion -------------------------------------------------------------------------

TEST(Learning, MarkdownMatchesTheGoldenFiles)
{
    // A newline in the pattern and a CRLF in the fix fix how line breaks are written into the
    // golden markdown.
    Card demo = card(QStringLiteral("Throat\nclearing"), noon(2026, 3, 7), 1);
    // A fixed id keeps the markdown byte-identical to the golden file from run to run.
    demo.id = QUuid::fromString(QStringLiteral("3F2A9C1E-7B4D-4E8F-9A0B-1C2D3E4F5A6B"));
    demo.problem = QStringLiteral("The first paragraph warms up.");
    demo.lane = Card::Lane::demonstration;
    demo.fix = QStringLiteral("Start at the\r\nsecond paragraph.");
    EXPECT_EQ(FixCardStore::learningMarkdown(demo, noon(2026, 3, 8)).toUtf8(),
              readFile(golden(QStringLiteral("learning-demonstration.md"))));

    // A non-ASCII pattern, the mechanical lane and a provenance fill the other golden file.
    Card mech = card(QStringLiteral("Filler “really”"), noon(2026, 3, 7), 1);
    mech.id = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000000A"));
    mech.problem = QStringLiteral("It weakens the verb.");
    mech.diagnosticQuestion = QStringLiteral("Does the sentence need it?");
    mech.lane = Card::Lane::mechanical;
    mech.emitter = Card::Emitter::lint;
    // A mechanical fix stays out of the learning, so this text must not appear in the golden file.
    mech.fix = QStringLiteral("never kept");
    // The third provenance field is the engine name.
    mech.provenance =
        Card::Provenance{QStringLiteral("my-essay"), QStringLiteral("not written"), QStringLiteral("hermes"), 2};
    EXPECT_EQ(FixCardStore::learningMarkdown(mech, noon(2026, 3, 8)).toUtf8(),
              readFile(golden(QStringLiteral("learning-mechanical.md"))));
}

TEST(Promote, WritesOneLearningAndRefusesASecondPromotion)
{
    Home h;
    const QString piece = h.piece(QStringLiteral("essay"));
    // Two cards with the same pattern, so both learnings want the same file name.
    const auto written = FixCardStore::write(piece, {input(QStringLiteral("Same")), input(QStringLiteral("Same"))});
    const QDateTime moment = noon(2026, 3, 8);
    const QString folder = h.home + QStringLiteral("/learnings/posts");

    const Card promoted = FixCardStore::promote(piece, written[0].card.id, moment);
    EXPECT_EQ(promoted.promotedAt, moment);
    // The card file itself is rewritten with the promotion time.
    EXPECT_EQ(FixCardStore::findCard(piece + "/cards", written[0].card.id)->card.promotedAt, moment);
    // A learning is named after the promotion day (yyyyMMdd) and the slugged pattern.
    EXPECT_EQ(entries(folder), QStringList{QStringLiteral("20260308-same.md")});
    // The learning holds exactly what learningMarkdown gives for the card and moment.
    EXPECT_EQ(readFile(folder + QStringLiteral("/20260308-same.md")),
              FixCardStore::learningMarkdown(written[0].card, moment).toUtf8());

    try {
        // A second promotion of the same card, here through the post.md path, is refused.
        FixCardStore::promote(piece + QStringLiteral("/post.md"), written[0].card.id, moment);
        ADD_FAILURE();
    } catch (const FixCardStore::CardError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("card already promoted"));
    }
    // The refusal leaves no second learning behind.
    EXPECT_EQ(entries(folder).size(), 1);

    FixCardStore::promote(piece, written[1].card.id, moment);
    // The second card's learning, clashing on name, gets a "-2" suffix.
    EXPECT_EQ(entries(folder), (QStringList{"20260308-same-2.md", "20260308-same.md"}));

    const QUuid unknown = QUuid::createUuid();
    try {
        // An unknown id is refused with its upper-case text form in the message.
        FixCardStore::promote(piece, unknown, moment);
        ADD_FAILURE();
    } catch (const FixCardStore::CardError &error) {
        EXPECT_EQ(error.message(),
                  QStringLiteral("card not found: ") + unknown.toString(QUuid::WithoutBraces).toUpper());
    }
}

TEST(Promote, OutlinesGoToTheirOwnFolder)
{
    Home h;
    // Front matter marks this piece as an outline, so its learnings are filed apart from posts.
    const QString piece = h.piece(QStringLiteral("plan"), QStringLiteral("---\ntype: outline\n---\n- Point\n"));
    // The quote "Point" is in the outline's text.
    const auto written = FixCardStore::write(piece, {input(QStringLiteral("Loose"), QStringLiteral("Point"))});
    FixCardStore::promote(piece, written[0].card.id, noon(2026, 3, 8));
    EXPECT_EQ(entries(h.home + QStringLiteral("/learnings/outlines")), QStringList{"20260308-loose.md"});
    // The posts folder is not even created for an outline's promotion.
    EXPECT_FALSE(QFileInfo::exists(h.home + QStringLiteral("/learnings/posts")));
    // learningsForPiece reads the folder that matches the piece's kind.
    ASSERT_EQ(FixCardStore::learningsForPiece(piece).size(), 1);
    EXPECT_EQ(FixCardStore::learningsForPiece(piece)[0].fileName, QStringLiteral("20260308-loose.md"));
}

// Another program puts an outline's folder at the piece's path between the
// check of the piece folder and the promotion (the switch between them):
// the card of the piece checked is promoted, wherever its folder went, and
// its learning is filed under that piece's kind.
TEST(Promote, ThePieceCheckedIsPromotedWhateverTakesItsPathMeanwhile)
{
    Home h;
    const QString piece = h.piece(QStringLiteral("essay"));
    const QString plan = h.piece(QStringLiteral("plan"), QStringLiteral("---\ntype: outline\n---\n- Body\n"));
    const auto written = FixCardStore::write(piece, {input(QStringLiteral("Same"))});
    // Where the checked piece's folder ends up after the swap.
    const QString moved = piece + QStringLiteral("-moved");
    // The callback moves the essay's folder to `moved` and puts the outline's folder at its path
    // while the store holds the folder.
    const testsupport::WhenFolderHeld swap(
        [&](const QString &) { ASSERT_TRUE(testsupport::replaceFolder(piece, moved, plan, false)); });
    // The PieceFolder handle is taken before the swap, and promotion must follow it.
    FixCardStore::promote(library::PieceFolder::at(piece), written[0].card.id, noon(2026, 3, 8));
    EXPECT_TRUE(swap.ran());
    // The promoted card is the one now under the moved folder.
    EXPECT_TRUE(FixCardStore::findCard(moved + "/cards", written[0].card.id)->card.promotedAt);
    EXPECT_EQ(entries(h.home + QStringLiteral("/learnings/posts")), QStringList{"20260308-same.md"});
    EXPECT_FALSE(QFileInfo::exists(h.home + QStringLiteral("/learnings/outlines")));
    // The outline now at the old path still holds only its post.md, so no cards folder was created
    // there.
    EXPECT_EQ(entries(piece), QStringList{QStringLiteral("post.md")});
}

TEST(Promote, SymlinkedLearningsAreRefused)
{
    Home h;
    const QString piece = h.piece(QStringLiteral("essay"));
    const auto written = FixCardStore::write(piece, {input(QStringLiteral("p"))});
    QDir().mkpath(h.root + QStringLiteral("/elsewhere"));
    QDir().mkpath(h.home + QStringLiteral("/learnings"));
    // learnings/posts is a symlink to a folder outside the Home.
    QFile::link(h.root + QStringLiteral("/elsewhere"), h.home + QStringLiteral("/learnings/posts"));
    try {
        FixCardStore::promote(piece, written[0].card.id, noon(2026, 3, 8));
        ADD_FAILURE();
    } catch (const FixCardStore::CardError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("learnings path is a symlink: ") + h.home + "/learnings/posts");
    }
    // Nothing was written through the link.
    EXPECT_TRUE(entries(h.root + QStringLiteral("/elsewhere")).isEmpty());
}

TEST(Promote, RefusesALearningOrCardFileTheReadersWouldSkip)
{
    const QDateTime now = noon(2026, 3, 7);
    const QDateTime moment = noon(2026, 3, 8);
    const qint64 cap = FixCardStore::kSideFileCap;
    // Byte size of the learning made from an input, validated as rank 1 at `now`.
    const auto learningSize = [&](const FixCardStore::Input &in) {
        return FixCardStore::learningMarkdown(FixCardStore::validatedCard(in, QString(), 1, now), moment)
            .toUtf8()
            .size();
    };
    // A learning of exactly `bytes`: its problem counts twice, its engine once.
    const auto forLearning = [&](qint64 bytes) {
        FixCardStore::Input in = input(QStringLiteral("p"));
        in.problem = QStringLiteral("x");
        in.provenance = Card::Provenance{QStringLiteral("essay"), std::nullopt, QStringLiteral("e"), std::nullopt};
        // With problem "x" and engine "e" the learning counts 3 variable bytes (problem twice,
        // engine once). Size minus 3 is the fixed overhead, and rest is what the variable bytes
        // must fill.
        const qint64 rest = bytes - (learningSize(in) - 3);
        // For rest 10, problem gets 4 characters (8 bytes) and engine 2. For rest 11, problem gets
        // 5 and engine 1, so engine never drops to zero.
        in.problem = QString((rest - 1) / 2, u'x');
        in.provenance->engine = QString(rest - in.problem.size() * 2, u'e');
        return in;
    };
    // A card of exactly `bytes` whose learning is small: a mechanical fix
    // stays out of the learning.
    const auto forCard = [&](qint64 bytes) {
        FixCardStore::Input in = input(QStringLiteral("p"));
        in.fix = QStringLiteral("x");
        const qint64 rest =
            bytes - (FixCardStore::encodeCard(FixCardStore::validatedCard(in, QString(), 1, now)).size() - 1);
        in.fix = QString(rest, u'x');
        return in;
    };
    struct Case {
        const char *what;
        FixCardStore::Input in;
        const char *refusedAs; // the file that would pass the cap, none when promoted
    };
    const Case cases[] = {
        {"a learning at the cap", forLearning(cap), nullptr},
        {"a learning one byte over", forLearning(cap + 1), "learning"},
        {"a card at the cap, promoted_at would pass it", forCard(cap), "card"},
    };
    for (const Case &c : cases) {
        Home h;
        const QString piece = h.piece(QStringLiteral("essay"));
        const QString folder = h.home + QStringLiteral("/learnings/posts");
        const auto written = FixCardStore::write(piece, {c.in}, now);
        const QString cardPath = piece + "/cards/" + written[0].fileName;
        // The card's bytes before promotion, to show that a refusal leaves the file untouched.
        const QByteArray before = readFile(cardPath);
        try {
            FixCardStore::promote(piece, written[0].card.id, moment);
            EXPECT_EQ(c.refusedAs, nullptr) << "promoted: " << c.what;
            const auto listed = FixCardStore::learningsForPiece(piece);
            EXPECT_EQ(listed.size(), 1) << c.what;
            // The learning read back is exactly the cap in bytes, so the cap itself is allowed.
            EXPECT_EQ(listed.value(0).text.toUtf8().size(), cap) << c.what;
            EXPECT_EQ(FixCardStore::cardsForPiece(piece).value(0).promotedAt, moment) << c.what;
        } catch (const FixCardStore::CardError &error) {
            const QString as = QString::fromLatin1(c.refusedAs ? c.refusedAs : "(nothing)");
            // The message names the card's file for a card refusal, or the learning's would-be
            // name.
            const QString name = as == u"card" ? written[0].fileName : QStringLiteral("20260308-p.md");
            EXPECT_EQ(error.message(), as + QStringLiteral(" file too large: ") + name) << c.what;
            // After a refusal neither file has changed: no learning and the same card bytes.
            EXPECT_TRUE(entries(folder).isEmpty()) << c.what;
            EXPECT_EQ(readFile(cardPath), before) << c.what;
        }
    }
}

TEST(Promote, ACardDatedNearTheEdgeOfTheCalendarRoundTrips)
{
    struct Case {
        const char *submitted;
        bool promoted;
    };
    const Case cases[] = {
        {"0001-01-01T01:00:00+01:00", true},
        {"9999-12-31T22:59:59-01:00", true},
        {"0001-01-01T00:30:00+01:00", false}, // before year 1 in UTC
        {"9999-12-31T23:30:00-01:00", false}, // year 10000 in UTC
    };
    for (const Case &c : cases) {
        Home h;
        const QString piece = h.piece(QStringLiteral("essay"));
        Card k = card(QStringLiteral("edge"), noon(2026, 1, 1), 1);
        // The card is re-encoded with its submitted_at replaced by the case's text.
        QJsonObject o = QJsonDocument::fromJson(FixCardStore::encodeCard(k)).object();
        o.insert("submitted_at", QLatin1String(c.submitted));
        const QByteArray bytes = QJsonDocument(o).toJson(QJsonDocument::Compact);
        const QString path = piece + QStringLiteral("/cards/edge.json");
        writeFile(path, bytes);
        try {
            // A date outside the range makes the card unreadable, so promotion reports it as not
            // found.
            FixCardStore::promote(piece, k.id, noon(2026, 3, 8));
            EXPECT_TRUE(c.promoted) << "promoted: " << c.submitted;
            const auto found = FixCardStore::findCard(piece + "/cards", k.id);
            EXPECT_TRUE(found && found->card.promotedAt == noon(2026, 3, 8)) << c.submitted;
        } catch (const FixCardStore::CardError &error) {
            EXPECT_FALSE(c.promoted) << "refused: " << c.submitted;
            EXPECT_EQ(error.message(),
                      QStringLiteral("card not found: ") + k.id.toString(QUuid::WithoutBraces).toUpper());
            // A refused promotion leaves the card file byte for byte and writes no learning.
            EXPECT_EQ(readFile(path), bytes);
            EXPECT_TRUE(entries(h.home + QStringLiteral("/learnings/posts")).isEmpty());
        }
    }
}

namespace {
// Counts the temp files created while the hook is installed; each use resets it to 0.
int g_temps = 0;
// Fails the second temp file: the card's rewrite after its learning.
void failSecondTemp(const QString &path)
{
    // Only the second temp file fails, with EIO, leaving the first (the learning) written.
    if (++g_temps == 2)
        throw foundation::fs::FileError(EIO, path, QStringLiteral("write"));
}
} // namespace

TEST(Promote, AFailedCardRewriteTakesTheLearningBack)
{
    Home h;
    const QString piece = h.piece(QStringLiteral("essay"));
    const auto written = FixCardStore::write(piece, {input(QStringLiteral("p"))});
    const QString folder = h.home + QStringLiteral("/learnings/posts");

    g_temps = 0;
    // Every temp file the fs layer creates now passes through failSecondTemp.
    foundation::fs::detail::setTempCreatedHook(failSecondTemp);
    // The injected FileError reaches the caller as it is, not wrapped in a CardError.
    EXPECT_THROW(FixCardStore::promote(piece, written[0].card.id, noon(2026, 3, 8)), foundation::fs::FileError);
    // The hook comes out before the retry below, which must write both files.
    foundation::fs::detail::setTempCreatedHook(nullptr);
    // The learning already written was removed again when the card rewrite failed.
    EXPECT_TRUE(entries(folder).isEmpty());
    // The card is still unpromoted, so the retry is not refused as a second promotion.
    EXPECT_FALSE(FixCardStore::findCard(piece + "/cards", written[0].card.id)->card.promotedAt);

    FixCardStore::promote(piece, written[0].card.id, noon(2026, 3, 8));
    // The retry's learning takes the plain name, with no "-2", so nothing of the failed attempt
    // was left.
    EXPECT_EQ(entries(folder), QStringList{"20260308-p.md"});
}

TEST(LearningsForPiece, LeavesWaitingLearningsOut)
{
    Home h;
    const QString piece = h.piece(QStringLiteral("essay"));
    // A Home with no learnings folder gives an empty list, not an error.
    EXPECT_TRUE(FixCardStore::learningsForPiece(piece).isEmpty()); // no learnings/ at all

    const QString folder = h.home + QStringLiteral("/learnings/posts");
    writeFile(folder + QStringLiteral("/b-visible.md"), "---\npattern: b\n---\n");
    // With posts at pass 10, the learning dismissed at pass 4 is still waiting and is left out.
    writeFile(folder + QStringLiteral("/a-waiting.md"), "---\npattern: a\ndismissed_at_pass: 4\n---\n");
    // The learning dismissed at pass 0 has waited long enough at pass 10 and is listed.
    writeFile(folder + QStringLiteral("/c-resurfaced.md"), "---\npattern: c\ndismissed_at_pass: 0\n---\n");
    // An upper-case .MD extension is not listed.
    writeFile(folder + QStringLiteral("/d.MD"), "---\npattern: d\n---\n");
    writeFile(h.root + QStringLiteral("/outside.md"), "secret");
    // A symlink to a file outside the Home is not listed, so its text is never read.
    QFile::link(h.root + QStringLiteral("/outside.md"), folder + QStringLiteral("/e-link.md"));
    // The pass count for posts, which the dismissal waits above are measured against.
    writeFile(h.home + QStringLiteral("/learnings/pass-counts.json"), "{\"posts\":10}");

    const auto listed = FixCardStore::learningsForPiece(piece);
    // Only b-visible and c-resurfaced remain, with each file's text kept as it is.
    ASSERT_EQ(listed.size(), 2);
    EXPECT_EQ(listed[0].fileName, QStringLiteral("b-visible.md"));
    EXPECT_EQ(listed[0].text, QStringLiteral("---\npattern: b\n---\n"));
    EXPECT_EQ(listed[1].fileName, QStringLiteral("c-resurfaced.md"));

    // Once its wait is over the dismissed one is back.
    writeFile(h.home + QStringLiteral("/learnings/pass-counts.json"), "{\"posts\":14}");
    // At pass 14 the learning dismissed at pass 4 is listed too.
    EXPECT_EQ(FixCardStore::learningsForPiece(piece).size(), 3);
}
