/*
 * Tests FixCardStore's card file format and its writing of cards into a piece. encodeCard is
 * checked byte for byte against golden JSON, and decodeCard is checked for the variants it
 * accepts, the ones it refuses and the four-digit UTC year range of its dates. write is checked
 * for keeping the first ten inputs with ranks, naming files from a time stamp and a slug, refusing
 * a whole batch for one invalid input or an oversized file, refusing a symlinked cards folder and
 * following the checked folder when its path is swapped. checkAnchor and resolvePiece are checked
 * for canonical-equivalence matching and for confining paths to <projects|archive>/…/post.md
 * inside a Home.
 */
#include "reviewfixture.h"

#include "foundation/dates.h"
#include "library/poststore.h"
#include "review/fixcardstore.h"
#include "testenv.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace review;
using namespace reviewtest;
using Card = FixCardStore::StoredFixCard;

namespace {

// A UTC QDateTime, optionally with milliseconds, to compare against decoded dates.
QDateTime utc(int y, int mo, int d, int h, int mi, int s, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), QTimeZone::utc());
}

// Sets every optional field and puts non-ASCII text in pattern and problem, so the golden file
// covers escaping and every key.
Card fullCard()
{
    Card card;
    card.id = QUuid::fromString(QStringLiteral("3f2a9c1e-7b4d-4e8f-9a0b-1c2d3e4f5a6b"));
    // The 750 ms are not kept by the encoder, as the read-back test shows.
    card.submittedAt = utc(2026, 3, 7, 14, 3, 22, 750);
    card.rank = 3;
    card.pattern = QStringLiteral("Hedging / “softeners”");
    card.problem = QStringLiteral("Every claim is padded — twice.");
    card.diagnosticQuestion = QStringLiteral("What do you actually believe?");
    card.fix = QStringLiteral("It works.");
    // Anchor fields in order: quote, occurrence 2, and a third text.
    card.anchor = {QStringLiteral("It sort of works, I think."), 2, QStringLiteral("the café scene")};
    card.lane = Card::Lane::mechanical;
    card.emitter = Card::Emitter::engine;
    card.provenance =
        Card::Provenance{QStringLiteral("a-piece"), QStringLiteral("yesterday"), QStringLiteral("hermes"), 2};
    card.status = Card::Status::applied;
    card.anchorStatus = Card::AnchorStatus::stale;
    card.promotedAt = utc(2026, 3, 8, 9, 0, 0);
    return card;
}

// The fewest fields a card can carry: no rank, provenance or promotedAt.
Card minimalCard()
{
    Card card;
    // The lower-case id text is still one id; how it is written is fixed by the golden file.
    card.id = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000000a"));
    card.submittedAt = utc(2026, 1, 2, 3, 4, 5);
    card.pattern = QStringLiteral("p");
    card.problem = QStringLiteral("q");
    card.anchor.quote = QStringLiteral("x");
    card.lane = Card::Lane::demonstration;
    card.emitter = Card::Emitter::lint;
    return card;
}

QStringList cardNames(const QString &piece)
{
    return entries(piece + QStringLiteral("/cards"));
}

} // namespace

// --- Format ------------------------------------------------------------------------

TEST(CardFormat, EncodesExactlyAsTheGoldenFiles)
{
    // trimmed() so a trailing newline in the golden file does not count.
    EXPECT_EQ(FixCardStore::encodeCard(fullCard()), readFile(golden(QStringLiteral("card-full.json"))).trimmed());
    EXPECT_EQ(FixCardStore::encodeCard(minimalCard()), readFile(golden(QStringLiteral("card-minimal.json"))).trimmed());
}

TEST(CardFormat, ReadsBackWithWholeSecondDates)
{
    Card expected = fullCard();
    // Reading back gives whole seconds: 14:03:22.750 returns as 14:03:22.
    expected.submittedAt = utc(2026, 3, 7, 14, 3, 22);
    EXPECT_EQ(FixCardStore::decodeCard(FixCardStore::encodeCard(fullCard())), expected);
    EXPECT_EQ(FixCardStore::decodeCard(FixCardStore::encodeCard(minimalCard())), minimalCard());
}

TEST(CardFormat, ReaderAcceptsItsVariantsAndRefusesTheRest)
{
    const QByteArray base = readFile(golden(QStringLiteral("card-minimal.json"))).trimmed();
    // Returns the minimal golden card with one key set to value, or removed when value is
    // Undefined.
    const auto with = [&](const char *key, const QJsonValue &value) {
        QJsonObject o = QJsonDocument::fromJson(base).object();
        if (value.isUndefined())
            o.remove(QLatin1String(key));
        else
            o.insert(QLatin1String(key), value);
        return QJsonDocument(o).toJson(QJsonDocument::Compact);
    };
    struct Case {
        const char *name;
        QByteArray bytes;
        bool readable;
    };
    const QJsonObject anchorNoOccurrence{{"quote", "x"}};
    // Each case changes one thing. The first six are variants the reader accepts; the rest must
    // make decodeCard give nullopt.
    const Case cases[] = {
        {"offset instead of Z", with("submitted_at", "2026-01-02T05:04:05+02:00"), true},
        {"camelCase key",
         with("submitted_at", QJsonValue::Undefined).replace("{", "{\"submittedAt\":\"2026-01-02T03:04:05Z\","), true},
        {"escaped slash", with("pattern", "a/b").replace("a/b", "a\\/b"), true},
        {"lower-case id", with("id", "00000000-0000-4000-8000-00000000000a"), true},
        {"no occurrence", with("anchor", anchorNoOccurrence), true},
        {"null rank", with("rank", QJsonValue::Null), true},
        {"fractional seconds", with("submitted_at", "2026-01-02T03:04:05.5Z"), false},
        {"date without zone", with("submitted_at", "2026-01-02T03:04:05"), false},
        {"unknown lane", with("lane", "Mechanical"), false},
        {"unknown emitter", with("emitter", "pass-1"), false},
        {"unknown status", with("status", "proposed"), false},
        {"unknown anchor status", with("anchor_status", "ok"), false},
        {"missing fix", with("fix", QJsonValue::Undefined), false},
        {"missing diagnostic question", with("diagnostic_question", QJsonValue::Undefined), false},
        {"provenance without piece", with("provenance", QJsonObject{{"pass", 1}}), false},
        {"fractional rank", with("rank", 1.5), false},
        {"text rank", with("rank", "1"), false},
        {"broken JSON", base.left(base.size() - 1), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FixCardStore::decodeCard(c.bytes).has_value(), c.readable) << c.name;
    // 05:04:05+02:00 is stored as 03:04:05 UTC.
    EXPECT_EQ(FixCardStore::decodeCard(cases[0].bytes)->submittedAt, utc(2026, 1, 2, 3, 4, 5));
    // An anchor without an occurrence reads as occurrence 1.
    EXPECT_EQ(FixCardStore::decodeCard(cases[4].bytes)->anchor.occurrence, 1);
    EXPECT_EQ(FixCardStore::decodeCard(cases[2].bytes)->pattern, QStringLiteral("a/b"));
}

TEST(CardFormat, OffsetDatesMustStayWithinFourDigitYearsInUtc)
{
    const QByteArray base = readFile(golden(QStringLiteral("card-minimal.json"))).trimmed();
    struct Case {
        const char *date;
        std::optional<QDateTime> utc;
    };
    // A date is accepted only if its UTC value stays between year 1 and year 9999.
    // "0001-01-01T00:59:59+01:00" is 0000-12-31T23:59:59 UTC and is refused.
    // "9999-12-31T23:00:00-01:00" is 10000-01-01T00:00 UTC and is refused.
    const Case cases[] = {
        {"0001-01-01T00:00:00Z", utc(1, 1, 1, 0, 0, 0)},
        {"0001-01-01T01:00:00+01:00", utc(1, 1, 1, 0, 0, 0)},
        {"0001-01-01T00:30:00-01:00", utc(1, 1, 1, 1, 30, 0)},
        {"0001-01-01T00:59:59+01:00", std::nullopt},
        {"0001-01-01T00:30:00+01:00", std::nullopt},
        {"0001-01-01T00:00:00+23:59", std::nullopt},
        {"9999-12-31T23:59:59Z", utc(9999, 12, 31, 23, 59, 59)},
        {"9999-12-31T22:59:59-01:00", utc(9999, 12, 31, 23, 59, 59)},
        {"9999-12-31T23:30:00+01:00", utc(9999, 12, 31, 22, 30, 0)},
        {"9999-12-31T23:00:00-01:00", std::nullopt},
        {"9999-12-31T23:30:00-01:00", std::nullopt},
        {"9999-12-31T23:59:59-23:59", std::nullopt},
    };
    for (const Case &c : cases) {
        // submitted_at and promoted_at go through the same range rule.
        for (const char *key : {"submitted_at", "promoted_at"}) {
            QJsonObject o = QJsonDocument::fromJson(base).object();
            o.insert(QLatin1String(key), QLatin1String(c.date));
            const auto card = FixCardStore::decodeCard(QJsonDocument(o).toJson(QJsonDocument::Compact));
            EXPECT_EQ(card.has_value(), c.utc.has_value()) << key << " " << c.date;
            if (!card || !c.utc)
                continue;
            EXPECT_EQ(key == std::string_view("submitted_at") ? card->submittedAt : *card->promotedAt, *c.utc)
                << key << " " << c.date;
            // What is read can be written back and read again.
            EXPECT_EQ(FixCardStore::decodeCard(FixCardStore::encodeCard(*card)), card) << key << " " << c.date;
        }
    }
}

// --- Writing ------------------------------------------------------------------------

TEST(CardWrite, KeepsTheFirstTenRankedInOrder)
{
    Home h;
    const QString piece = h.piece(QStringLiteral("essay"));
    QList<FixCardStore::Input> inputs;
    for (int i = 1; i <= 12; ++i)
        inputs.append(input(QStringLiteral("Pattern %1").arg(i)));
    // An empty pattern is refused by validation, but the eleventh input is past the first ten and
    // is never checked.
    inputs[10].pattern.clear(); // the eleventh is never looked at

    const QDateTime now = utc(2026, 3, 7, 12, 0, 0);
    const QList<FixCardStore::CardFile> written = FixCardStore::write(piece, inputs, now);
    ASSERT_EQ(written.size(), 10);
    EXPECT_EQ(cardNames(piece).size(), 10);
    // The stamp that begins each file name, taken from the batch time.
    const QString stamp = FixCardStore::dateString(now, QStringLiteral("yyyyMMdd-HHmmss"));
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(written[i].card.rank, i + 1);
        // Names are the stamp then the slug: "Pattern 3" gives "<stamp>-pattern-3.json".
        EXPECT_EQ(written[i].fileName, stamp + QStringLiteral("-pattern-%1.json").arg(i + 1));
        const auto onDisk = FixCardStore::decodeCard(readFile(piece + "/cards/" + written[i].fileName));
        ASSERT_TRUE(onDisk);
        EXPECT_EQ(onDisk->id, written[i].card.id);
        EXPECT_EQ(onDisk->rank, i + 1);
        // New cards are written with status open.
        EXPECT_EQ(onDisk->status, Card::Status::open);
    }
}

// The answer is the card as the file keeps it: a time with milliseconds is
// written in whole seconds, and so it is answered.
TEST(CardWrite, AnswersTheCardsAsTheFilesKeepThem)
{
    Home h;
    const QString piece = h.piece(QStringLiteral("essay"));
    // 987 ms past the second, which the file does not keep.
    const QDateTime now = utc(2026, 3, 7, 12, 0, 0).addMSecs(987);
    const auto written = FixCardStore::write(piece, {input(QStringLiteral("p"))}, now);
    ASSERT_EQ(written.size(), 1);
    const auto onDisk = FixCardStore::decodeCard(readFile(piece + "/cards/" + written[0].fileName));
    ASSERT_TRUE(onDisk);
    // write answers the card as decoded from its own file, with the milliseconds already gone.
    EXPECT_EQ(written[0].card, *onDisk);
    EXPECT_EQ(written[0].card.submittedAt, utc(2026, 3, 7, 12, 0, 0));
}

TEST(CardWrite, AnInvalidInputWritesNothing)
{
    Home h;
    const QString piece = h.piece(QStringLiteral("essay"));
    struct Case {
        FixCardStore::Input bad;
        QString message;
    };
    FixCardStore::Input blankProblem = input(QStringLiteral("p"));
    // A problem of only whitespace counts as empty.
    blankProblem.problem = QStringLiteral(" \n\t");
    const Case cases[] = {
        {input(QStringLiteral("   ")), QStringLiteral("card pattern must not be empty")},
        {blankProblem, QStringLiteral("card problem must not be empty")},
        {input(QStringLiteral("p"), QString()), QStringLiteral("card anchor quote must not be empty")},
        {input(QStringLiteral("p"), QStringLiteral("Body"), 0), QStringLiteral("card anchor occurrence must be ≥ 1")},
    };
    for (const Case &c : cases) {
        // The bad input comes last, so the two valid ones before it show the whole batch is
        // refused.
        const QList<FixCardStore::Input> inputs{input(QStringLiteral("one")), input(QStringLiteral("two")), c.bad};
        try {
            FixCardStore::write(piece, inputs);
            ADD_FAILURE() << "accepted: " << c.message.toStdString();
        } catch (const FixCardStore::CardError &error) {
            EXPECT_EQ(error.message(), c.message);
        }
        // The refusal happens before the cards folder is even created.
        EXPECT_FALSE(QFileInfo::exists(piece + QStringLiteral("/cards")));
    }
    // A quote of blanks is a quote.
    EXPECT_EQ(FixCardStore::write(piece, {input(QStringLiteral("p"), QStringLiteral("   "))}).size(), 1);
}

TEST(CardWrite, SamePatternTwiceGetsANumberedName)
{
    Home h;
    const QString piece = h.piece(QStringLiteral("essay"));
    const QDateTime now = utc(2026, 3, 7, 12, 0, 0);
    // The post.md path is accepted, and the second card with the same slug is named "-2".
    const auto written = FixCardStore::write(piece + QStringLiteral("/post.md"),
                                             {input(QStringLiteral("Same")), input(QStringLiteral("Same"))}, now);
    const QString stamp = FixCardStore::dateString(now, QStringLiteral("yyyyMMdd-HHmmss"));
    ASSERT_EQ(written.size(), 2);
    EXPECT_EQ(written[0].fileName, stamp + QStringLiteral("-same.json"));
    EXPECT_EQ(written[1].fileName, stamp + QStringLiteral("-same-2.json"));
}

TEST(CardWrite, ALongPatternInAManyByteScriptStillGetsAName)
{
    Home h;
    const QString piece = h.piece(QStringLiteral("essay"));
    // Each character takes three bytes in UTF-8, so an uncut slug would make the name pass the
    // 255-byte limit.
    const QString pattern(90, QChar(0x4E2D)); // 80 characters of slug, 240 bytes
    const QDateTime now = utc(2026, 3, 7, 12, 0, 0);
    const auto written = FixCardStore::write(piece, {input(pattern), input(pattern)}, now);
    ASSERT_EQ(written.size(), 2);
    const QString stamp = FixCardStore::dateString(now, QStringLiteral("yyyyMMdd-HHmmss"));
    for (const auto &w : written) {
        // Names are cut to fit 255 bytes even with "-2" and the extension, and they still start
        // with the slug's characters.
        EXPECT_TRUE(w.fileName.startsWith(stamp + QStringLiteral("-中中"))) << w.fileName.toStdString();
        EXPECT_LE(w.fileName.toUtf8().size(), 255);
    }
    // The second name is the first without ".json", plus "-2.json".
    EXPECT_EQ(written[1].fileName, written[0].fileName.chopped(5) + QStringLiteral("-2.json"));

    const QDateTime moment = utc(2026, 3, 8, 12, 0, 0);
    // Learning names from the same long pattern are cut to fit as well.
    FixCardStore::promote(piece, written[0].card.id, moment);
    FixCardStore::promote(piece, written[1].card.id, moment);
    const QStringList learnings = entries(h.home + QStringLiteral("/learnings/posts"));
    ASSERT_EQ(learnings.size(), 2);
    for (const QString &name : learnings)
        EXPECT_LE(name.toUtf8().size(), 255);
    // Short slugs are never cut.
    EXPECT_EQ(FixCardStore::fileBase(stamp, QStringLiteral("Hedging words"), QStringLiteral("json")),
              stamp + QStringLiteral("-hedging-words"));
}

TEST(CardWrite, EmptyBatchStillPreparesTheFolder)
{
    Home h;
    const QString piece = h.piece(QStringLiteral("essay"));
    // An empty batch writes no card but still creates the cards folder.
    EXPECT_TRUE(FixCardStore::write(piece, {}).isEmpty());
    EXPECT_TRUE(QFileInfo(piece + QStringLiteral("/cards")).isDir());
}

TEST(CardWrite, OptionalFieldsAreLeftOutButTextsStay)
{
    Home h;
    const QString piece = h.piece(QStringLiteral("essay"));
    const auto written = FixCardStore::write(piece, {input(QStringLiteral("p"))});
    const QJsonObject o = QJsonDocument::fromJson(readFile(piece + "/cards/" + written[0].fileName)).object();
    // Empty texts are written as "" and not left out, while unset provenance and promoted_at are
    // absent.
    EXPECT_EQ(o.value("diagnostic_question").toString(), QString());
    EXPECT_EQ(o.value("fix").toString(), QString());
    EXPECT_TRUE(o.value("fix").isString());
    EXPECT_FALSE(o.contains("provenance"));
    EXPECT_FALSE(o.contains("promoted_at"));
    // The rank is written as a JSON integer, not a string or a fraction.
    EXPECT_EQ(o.value("rank").toVariant().typeId(), QMetaType::LongLong);
    // The id is 36 characters of upper-case hex and dashes, and the date has whole seconds with a
    // Z.
    EXPECT_TRUE(o.value("id").toString().contains(QRegularExpression("^[0-9A-F-]{36}$")));
    EXPECT_TRUE(
        o.value("submitted_at").toString().contains(QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$")));
}

TEST(CardWrite, RefusesACardFileTheReadersWouldSkip)
{
    Home h;
    const QDateTime now = utc(2026, 3, 7, 12, 0, 0);
    const QString stamp = FixCardStore::dateString(now, QStringLiteral("yyyyMMdd-HHmmss"));
    const auto withProblem = [](const QString &problem) {
        FixCardStore::Input in = input(QStringLiteral("p"));
        in.problem = problem;
        return in;
    };
    // Everything but the problem has a fixed encoded length.
    const qint64 overhead =
        FixCardStore::encodeCard(FixCardStore::validatedCard(withProblem(QStringLiteral("x")), QString(), 1, now)).size()
        - 1;
    const qint64 cap = FixCardStore::kSideFileCap;
    struct Case {
        const char *what;
        QString problem;
        bool written;
    };
    const Case cases[] = {
        {"exactly the cap", QString(cap - overhead, u'x'), true},
        {"one byte over", QString(cap - overhead + 1, u'x'), false},
        {"slashes doubled by escaping", QString(700000, u'/'), false},
    };
    int n = 0;
    for (const Case &c : cases) {
        // A fresh piece per case, so one case's cards cannot count for another.
        const QString piece = h.piece(QStringLiteral("essay-%1").arg(++n));
        try {
            const auto written =
                FixCardStore::write(piece, {input(QStringLiteral("one")), withProblem(c.problem)}, now);
            EXPECT_TRUE(c.written) << "accepted: " << c.what;
            ASSERT_EQ(written.size(), 2) << c.what;
            // The accepted file is exactly kSideFileCap bytes, and cardsForPiece still lists it.
            EXPECT_EQ(QFileInfo(piece + "/cards/" + written[1].fileName).size(), cap) << c.what;
            EXPECT_EQ(FixCardStore::cardsForPiece(piece).size(), 2) << c.what;
        } catch (const FixCardStore::CardError &error) {
            EXPECT_FALSE(c.written) << "refused: " << c.what;
            // The message names the oversized card's would-be file, "<stamp>-p.json".
            EXPECT_EQ(error.message(), QStringLiteral("card file too large: ") + stamp + QStringLiteral("-p.json"));
            // The valid first card of the batch was not written either.
            EXPECT_TRUE(cardNames(piece).isEmpty()) << c.what;
        }
    }
}

TEST(CardWrite, SymlinkedCardsFolderIsRefused)
{
    Home h;
    const QString piece = h.piece(QStringLiteral("essay"));
    QDir().mkpath(h.root + QStringLiteral("/elsewhere"));
    // The cards path is a symlink to a folder outside the Home.
    ASSERT_TRUE(QFile::link(h.root + QStringLiteral("/elsewhere"), piece + QStringLiteral("/cards")));
    try {
        FixCardStore::write(piece, {input(QStringLiteral("p"))});
        ADD_FAILURE();
    } catch (const FixCardStore::CardError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("cards path is a symlink: ") + piece + QStringLiteral("/cards"));
    }
    // Nothing was written through the link.
    EXPECT_TRUE(entries(h.root + QStringLiteral("/elsewhere")).isEmpty());
}

// Between the check of the piece path and the write, another program puts
// another piece's folder, or a link out of the Home, at the path (the switch
// between the identity check and the write): the cards land in the piece
// checked, wherever its folder went, anchored against its own text.
TEST(CardWrite, CardsLandInThePieceCheckedWhateverTakesItsPathMeanwhile)
{
    // Runs once with another piece's folder put at the path and once with a symlink out of the
    // Home.
    for (const bool link : {false, true}) {
        SCOPED_TRACE(link ? "a link put at its path" : "another piece put at its path");
        Home h;
        const QString piece = h.piece(QStringLiteral("essay"));
        const QString other = h.piece(QStringLiteral("other"), QStringLiteral("# Other\n\nNothing of it.\n"));
        const QString elsewhere = h.root + QStringLiteral("/elsewhere");
        QDir().mkpath(elsewhere);
        const QString moved = piece + QStringLiteral("-moved");
        const testsupport::WhenFolderHeld swap([&](const QString &) {
            // Moves the essay's folder to `moved` and puts the other folder, or a link, at its
            // path.
            ASSERT_TRUE(testsupport::replaceFolder(piece, moved, link ? elsewhere : other, link));
        });
        const QList<FixCardStore::CardFile> written = FixCardStore::write(piece, {input(QStringLiteral("p"))});
        EXPECT_TRUE(swap.ran());
        ASSERT_EQ(written.size(), 1);
        // The single card landed in the moved essay folder.
        EXPECT_EQ(cardNames(moved), QStringList{written.first().fileName});
        // valid shows the quote was checked against the essay's text and not the other piece's
        // "Nothing of it.".
        EXPECT_EQ(written.first().card.anchorStatus, Card::AnchorStatus::valid);
        EXPECT_TRUE(entries(elsewhere).isEmpty());
        if (!link) {
            // The other piece now at the path gained no cards folder.
            EXPECT_EQ(entries(piece), QStringList{QStringLiteral("post.md")});
        }
    }
}

// --- Anchors --------------------------------------------------------------------------

TEST(Anchor, MatchesWholeCharactersUnderCanonicalEquivalence)
{
    // The same text, with é as one code point (U+00E9) or as e plus a combining acute (U+0301).
    const QString precomposed = QStringLiteral("caf\u00e9 noir");
    const QString decomposed = QStringLiteral("cafe\u0301 noir");
    struct Case {
        QString text;
        QString quote;
        qint64 occurrence;
        Card::AnchorStatus expected;
    };
    // Matches compare canonically equivalent text but must cover whole characters. "cafe" is stale
    // in the decomposed text because it ends before the combining accent. Occurrences do not
    // overlap: "aa" is found at 0, and the search goes on after it, so no second match fits in
    // "aaa". Occurrence 0 and an empty quote are stale.
    const Case cases[] = {
        {precomposed, QStringLiteral("cafe\u0301"), 1, Card::AnchorStatus::valid},
        {decomposed, QStringLiteral("caf\u00e9"), 1, Card::AnchorStatus::valid},
        {decomposed, QStringLiteral("cafe"), 1, Card::AnchorStatus::stale}, // ends inside "é"
        {QStringLiteral("aaa"), QStringLiteral("aa"), 1, Card::AnchorStatus::valid},
        {QStringLiteral("aaa"), QStringLiteral("aa"), 2, Card::AnchorStatus::stale}, // no overlaps
        {QStringLiteral("x y x"), QStringLiteral("x"), 2, Card::AnchorStatus::valid},
        {QStringLiteral("x y x"), QStringLiteral("x"), 3, Card::AnchorStatus::stale},
        {QStringLiteral("x"), QStringLiteral("x"), 0, Card::AnchorStatus::stale},
        {QStringLiteral("x"), QString(), 1, Card::AnchorStatus::stale},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(FixCardStore::checkAnchor(c.text, c.quote, c.occurrence), c.expected)
            << c.text.toStdString() << " / " << c.quote.toStdString() << " #" << c.occurrence;
    }
}

TEST(Anchor, QuoteInTheFrontMatterCountsAndStaleCardsAreStillWritten)
{
    Home h;
    const QString piece = h.piece(QStringLiteral("essay"), QStringLiteral("---\ntype: post\n---\nBody.\n"));
    // A quote found only in the front matter still counts, and a quote not found gives a stale
    // card that is still written.
    const auto written = FixCardStore::write(piece, {input(QStringLiteral("a"), QStringLiteral("type: post")),
                                                     input(QStringLiteral("b"), QStringLiteral("gone"))});
    ASSERT_EQ(written.size(), 2);
    EXPECT_EQ(written[0].card.anchorStatus, Card::AnchorStatus::valid);
    EXPECT_EQ(written[1].card.anchorStatus, Card::AnchorStatus::stale);
    EXPECT_EQ(cardNames(piece).size(), 2);
}

// --- Confinement ------------------------------------------------------------------------

TEST(ResolvePiece, AcceptsTheFolderAndItsPostOnly)
{
    Home h;
    const QString piece = h.piece(QStringLiteral("essay"));
    const QString archived =
        h.piece(QStringLiteral("old"), QStringLiteral("x"), QStringLiteral("Essays"), QStringLiteral("archive"));
    // The folder, the folder with a trailing slash, and its post.md all resolve to the post.md
    // path.
    EXPECT_EQ(FixCardStore::resolvePiece(piece), piece + QStringLiteral("/post.md"));
    EXPECT_EQ(FixCardStore::resolvePiece(piece + QStringLiteral("/")), piece + QStringLiteral("/post.md"));
    EXPECT_EQ(FixCardStore::resolvePiece(piece + QStringLiteral("/post.md")), piece + QStringLiteral("/post.md"));
    // Pieces under archive resolve like those under projects.
    EXPECT_EQ(FixCardStore::resolvePiece(archived), archived + QStringLiteral("/post.md"));
    // homeOfPost gives the Home that holds the post.
    EXPECT_EQ(FixCardStore::homeOfPost(piece + QStringLiteral("/post.md")), h.home);
}

TEST(ResolvePiece, RefusesEveryPathOutsideTheShape)
{
    Home h;
    const QString piece = h.piece(QStringLiteral("essay"));
    const QString outside = h.root + QStringLiteral("/outside");
    QDir().mkpath(outside);
    // Real pieces elsewhere that links could lead to.
    writeFile(h.root + QStringLiteral("/other/post.md"), "x");
    writeFile(h.root + QStringLiteral("/other/projects/p/q/post.md"), "x");

    // A piece whose folder is a link out of the Home.
    QDir().mkpath(h.home + QStringLiteral("/projects/Essays"));
    // A piece folder that is a link out of the Home.
    QFile::link(h.root + QStringLiteral("/other"), h.home + QStringLiteral("/projects/Essays/linked"));
    // A piece whose post.md is a link.
    writeFile(h.home + QStringLiteral("/projects/Essays/postlink/notes.md"), "x");
    // A piece whose post.md is itself a link.
    QFile::link(h.root + QStringLiteral("/other/post.md"),
                h.home + QStringLiteral("/projects/Essays/postlink/post.md"));
    // A project folder that is a link.
    QFile::link(h.root + QStringLiteral("/other/projects/p"), h.home + QStringLiteral("/projects/Linked"));
    // "projects" at the wrong depth.
    writeFile(h.home + QStringLiteral("/projects/Essays/deep/er/post.md"), "x");
    writeFile(h.home + QStringLiteral("/projects/shallow/post.md"), "x");
    writeFile(outside + QStringLiteral("/piece/post.md"), "x");
    writeFile(piece + QStringLiteral("/notes.md"), "x");

    // The message prefix for every path that does not fit the shape.
    const QString notAPiece = QStringLiteral("not a piece (expected <projects|archive>/…/post.md): ");
    struct Case {
        QString path;
        QString message;
    };
    const QString dotdot = piece + QStringLiteral("/../../../../outside/piece/post.md");
    // A relative path to the real piece is refused too: only absolute paths are accepted.
    const QString relative = QDir(QDir::currentPath()).relativeFilePath(piece + QStringLiteral("/post.md"));
    // The first two keep the piece shape and name the real piece: only the
    // refusal of dot components stops them.
    const QString backAgain = h.home + QStringLiteral("/projects/../projects/Essays/essay/post.md");
    const QString dotAbove = h.home + QStringLiteral("/./projects/Essays/essay/post.md");
    const QString dotBelow = h.home + QStringLiteral("/projects/./Essays/essay/post.md");
    // All but the last case fit no piece shape. A missing post-like file gets the distinct "piece
    // not found" message.
    const Case cases[] = {
        {relative, notAPiece + relative},
        {QStringLiteral("projects/Essays/essay/post.md"), notAPiece + QStringLiteral("projects/Essays/essay/post.md")},
        {dotdot, notAPiece + dotdot},
        {piece + QStringLiteral("/./post.md"), notAPiece + piece + QStringLiteral("/./post.md")},
        {backAgain, notAPiece + backAgain},
        {dotAbove, notAPiece + dotAbove},
        {dotBelow, notAPiece + dotBelow},
        {h.home + QStringLiteral("/projects/Essays/linked"),
         notAPiece + h.home + QStringLiteral("/projects/Essays/linked")},
        {h.home + QStringLiteral("/projects/Essays/linked/post.md"),
         notAPiece + h.home + QStringLiteral("/projects/Essays/linked/post.md")},
        {h.home + QStringLiteral("/projects/Essays/postlink"),
         notAPiece + h.home + QStringLiteral("/projects/Essays/postlink")},
        {h.home + QStringLiteral("/projects/Linked/q"), notAPiece + h.home + QStringLiteral("/projects/Linked/q")},
        {h.home + QStringLiteral("/projects/Essays/deep/er"),
         notAPiece + h.home + QStringLiteral("/projects/Essays/deep/er")},
        {h.home + QStringLiteral("/projects/shallow"), notAPiece + h.home + QStringLiteral("/projects/shallow")},
        {outside + QStringLiteral("/piece"), notAPiece + outside + QStringLiteral("/piece")},
        {piece + QStringLiteral("/notes.md"), notAPiece + piece + QStringLiteral("/notes.md")},
        {piece + QStringLiteral("/missing.md"),
         QStringLiteral("piece not found: ") + piece + QStringLiteral("/missing.md")},
    };
    for (const Case &c : cases) {
        try {
            // write refuses each path before writing anything.
            FixCardStore::write(c.path, {input(QStringLiteral("p"), QStringLiteral("x"))});
            ADD_FAILURE() << "accepted " << c.path.toStdString();
        } catch (const FixCardStore::CardError &error) {
            EXPECT_EQ(error.message(), c.message);
        }
        try {
            // learningsForPiece refuses the same paths with the same messages.
            FixCardStore::learningsForPiece(c.path);
            ADD_FAILURE() << "listed " << c.path.toStdString();
        } catch (const FixCardStore::CardError &error) {
            EXPECT_EQ(error.message(), c.message);
        }
    }
    // Nothing was written anywhere outside the pieces of the fixture Home.
    EXPECT_FALSE(QFileInfo::exists(h.root + QStringLiteral("/other/cards")));
    EXPECT_FALSE(QFileInfo::exists(h.root + QStringLiteral("/other/projects/p/q/cards")));
    EXPECT_EQ(entries(outside + QStringLiteral("/piece")), QStringList{QStringLiteral("post.md")});
    EXPECT_FALSE(QFileInfo::exists(h.root + QStringLiteral("/learnings")));
}
