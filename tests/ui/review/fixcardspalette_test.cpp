/*
 * Drives the fix cards palette against a real PostsModel watching a temporary home that holds two
 * pieces, Walk and Stroll, which share one sentence. Each test first writes cards into a piece's
 * folder through FixCardStore, often rewriting their status on disk, then opens the piece and
 * waits for the model to list the cards before reading rows or pressing buttons. The palette
 * builds a CardRow per card and opens an ApplyAskSheet or PromoteAskSheet on a press; the tests
 * check what each shows and what each writes to the piece, its cards and the learnings folder. The
 * last tests move, close or swap piece folders around a Promote or Apply press and check that the
 * refusal shows in the sheet and nothing is written.
 */
#include "ui/review/cardrow.h"
#include "ui/review/fixcardspalette.h"

#include "followsteps.h"
#include "library/poststore.h"
#include "review/fixcardstore.h"
#include "screenshot.h"
#include "testutil.h"
#include "ui/chrome/palette.h"
#include "ui/review/applyasksheet.h"
#include "ui/review/cardsheets.h"
#include "ui/review/promoteasksheet.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

using library::Post;
namespace PostStore = library::PostStore;
namespace FixCardStore = review::FixCardStore;
using Card = ui::review::FixCardsPalette::Card;
using testsupport::spinUntil;
using ui::review::ApplyAskSheet;
using ui::review::CardRow;
using ui::review::FixCardsPalette;
using ui::review::PromoteAskSheet;

// Walk's text. Every quote the Walk cards anchor on occurs in it, and "loud" occurs twice, which
// the occurrence test relies on.
const QString walkText = QStringLiteral("# Walk\n\nWe walked quite far along the harbour. The gulls were loud, "
                                        "really very loud, and the tide was out.\n");

// The row's button texts in the order the row gives them; empty when the row has no buttons.
QStringList buttonTitles(const CardRow *row)
{
    QStringList titles;
    for (const QPushButton *button : row->buttons())
        titles.append(button->text());
    return titles;
}

// The list header is null while a piece has no cards, so a null label reads as an empty string
// rather than being dereferenced.
QString textOf(const QLabel *label)
{
    return label ? label->text() : QString();
}

// The WindowText colour of the label's palette, which is what the tests compare with ink and
// orange.
QColor colourOf(const QLabel *label)
{
    return label->palette().color(QPalette::WindowText);
}

// The texts of a widget's visible labels, top to bottom as laid out.
QStringList labelTexts(const QWidget &widget)
{
    QStringList texts;
    for (const QLabel *label : widget.findChildren<QLabel *>()) {
        if (label->isVisibleTo(&widget) && !label->text().isEmpty())
            texts.append(label->text());
    }
    return texts;
}

// Owns the temporary home, the two pieces made in it and the model watching it; dir is declared
// first so home can be built from its path.
class FixCardsPaletteTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The home folder must exist before createPiece writes a piece into it.
        QDir().mkpath(home);
        walk = PostStore::createPiece(walkText, "Essays", Post::ContentType::post, Post::Origin::writer, home);
        // The same sentence in another piece, so a card's quote is found there too.
        stroll = PostStore::createPiece("# Stroll\n\nWe walked quite far along the harbour.\n", "Essays",
                                        Post::ContentType::post, Post::Origin::writer, home);
        // Watching starts before the rescan, and the rescan is awaited, so both pieces are known
        // to the model before any test selects one.
        model.library().startWatching(home);
        QCoro::waitFor(model.rescan());
    }
    // Lets the library's background work finish before the fixture's members, the model and the
    // temporary folder among them, are destroyed.
    void TearDown() override { model.library().settleBackgroundWork(); }

    // Dereferences the path lookup, so the post must still have a folder under home.
    QString folder(const Post &post) const { return *PostStore::folderPath(post.id, home); }
    QString postFile(const Post &post) const { return QDir(folder(post)).filePath("post.md"); }

    // Writes one card into the post's folder and returns the card as stored, with its new id. The
    // problem defaults to a fixed sentence and the lane to mechanical; provenance is attached only
    // when a pass is given, always naming the engine hermes, which is what the meta lines and the
    // promote sheet's caption show.
    Card file(const Post &post, const QString &pattern, const QString &quote, const QString &fix,
              Card::Lane lane = Card::Lane::mechanical, std::optional<qint64> pass = std::nullopt,
              const QString &problem = QStringLiteral("The sentence hedges."), const QString &question = {})
    {
        FixCardStore::Input input;
        input.pattern = pattern;
        input.problem = problem;
        input.diagnosticQuestion = question;
        input.fix = fix;
        input.anchor.quote = quote;
        input.lane = lane;
        if (pass) {
            FixCardStore::StoredFixCard::Provenance provenance;
            provenance.piece = post.id;
            provenance.engine = "hermes";
            provenance.pass = pass;
            input.provenance = provenance;
        }
        // write takes a list of inputs; the one input given here is the first result.
        return FixCardStore::write(folder(post), {input}).first().card;
    }
    // Rewrites the card's file as change says.
    void rewrite(const Post &post, const QUuid &id, const std::function<void(Card &)> &change)
    {
        const QString cards = QDir(folder(post)).filePath("cards");
        FixCardStore::CardFile found = *FixCardStore::findCard(cards, id);
        change(found.card);
        FixCardStore::rewriteCard(cards, found.fileName, found.card);
    }
    Card onDisk(const Post &post, const QUuid &id) const
    {
        // Reads the card back from disk, so a test sees what a press really wrote; the card must
        // exist there.
        return FixCardStore::findCard(QDir(folder(post)).filePath("cards"), id)->card;
    }
    void open(const Post &post, qsizetype cards)
    {
        // Selecting the piece must open its session; the wait is for the exact number of cards
        // filed, so the palette has had its chance to list all of them.
        model.piece().selectPiece(post.id);
        ASSERT_TRUE(model.piece().isSessionOpen(post.id));
        ASSERT_TRUE(spinUntil([&] { return model.cards().openPieceCards().size() == cards; }));
    }
    // Promote pressed from the event loop, as the writer's press comes;
    // answers the sheet's refusal right after the press.
    static std::optional<QString> pressPromote(FixCardsPalette &palette, const Card &card)
    {
        // A row with no Promote button, or a press that opens no sheet, ends here with no answer.
        palette.row(card.id)->button("Promote")->click();
        QPointer<PromoteAskSheet> sheet = palette.promoteSheet();
        if (!sheet)
            return std::nullopt;
        std::optional<QString> shown;
        // The sheet's Promote is pressed from a zero-delay timer, so the press comes from the
        // event loop as the writer's would. The timer is tied to the sheet, so it never fires once
        // the sheet is gone.
        QTimer::singleShot(0, sheet, [&shown, sheet] {
            sheet->promoteButton()->click();
            // The press can close and delete the sheet; the QPointer is then null and an empty
            // refusal is returned.
            shown = sheet ? sheet->refusal() : QString();
        });
        // No answer when the timer's press never ran within spinUntil's wait.
        if (!spinUntil([&] { return shown.has_value(); }))
            return std::nullopt;
        return shown;
    }
    // Waits until the card's row says what it should.
    bool rowShows(const FixCardsPalette &palette, const QUuid &id, const QString &metaEnd)
    {
        // The row is looked up again on each spin, since after a change the palette may show the
        // card in a different row.
        return spinUntil([&] {
            const CardRow *row = palette.row(id);
            return row && row->metaLabel()->text().endsWith(metaEnd);
        });
    }

    QTemporaryDir dir;
    // The home lies one level down in the temporary folder, so files written straight under
    // dir.path(), like the outside notes file, are not pieces of it.
    QString home = dir.path() + "/Home";
    Post walk;
    Post stroll;
    model::PostsModel model;
};

// Three empty states: no piece, an outside file, which counts as no piece, and a piece with no
// cards.
TEST_F(FixCardsPaletteTest, WithoutCardsItSaysWhetherAPieceIsOpen)
{
    FixCardsPalette palette(model);
    palette.resize(340, 540);
    EXPECT_FALSE(palette.pieceTitle().has_value());
    EXPECT_FALSE(palette.titleLabel()->isVisibleTo(&palette));
    EXPECT_FALSE(palette.reminderLabel()->isVisibleTo(&palette));
    EXPECT_FALSE(palette.showsList());
    EXPECT_EQ(palette.emptyTitle()->text(), "No piece open.");
    EXPECT_EQ(palette.emptyExplanation()->text(), u"Open a post \u2014 its fix cards collect here.");
    testsupport::saveScreenshot(palette, "fix-cards-no-piece", QSize(340, 540));

    // An outside file is no piece either.
    const QString outside = testsupport::writeFile(dir.path() + "/elsewhere/notes.md", "# Notes\n\nWords.\n");
    // The outside file gets a session of its own, yet the palette shows no title for it.
    model.piece().openExternalFile(QUrl::fromLocalFile(outside));
    ASSERT_NE(model.piece().externalSession(), nullptr);
    EXPECT_FALSE(palette.pieceTitle().has_value());
    EXPECT_EQ(palette.emptyTitle()->text(), "No piece open.");

    model.piece().closeExternalFile();
    open(stroll, 0);
    EXPECT_EQ(palette.pieceTitle(), "Stroll");
    EXPECT_EQ(palette.titleLabel()->text(), "Stroll");
    EXPECT_TRUE(palette.titleLabel()->isVisibleTo(&palette));
    EXPECT_FALSE(palette.reminderLabel()->isVisibleTo(&palette));
    // A piece with no cards has no list header at all; the empty title and explanation take its
    // place.
    EXPECT_EQ(palette.listHeader(), nullptr);
    EXPECT_EQ(palette.emptyTitle()->text(), "No fix cards yet.");
    EXPECT_EQ(palette.emptyExplanation()->text(), u"Run a pass \u2014 cards land here as the mentor files them.");
    testsupport::saveScreenshot(palette, "fix-cards-empty", QSize(340, 540));
}

TEST_F(FixCardsPaletteTest, RowsShowOpenCardsFirstWithTheirTextsMetaLinesAndButtons)
{
    // Five Walk cards, each in a different state: skipped and promoted, open with a stale anchor,
    // applied, an open demonstration card from pass 2, and an open mechanical card from pass 1.
    // Three are still open, the stale one counting among them, which the header's count of 3
    // checks.
    const Card skipped = file(walk, "Stacked intensifiers", "really very loud", "loud");
    rewrite(walk, skipped.id, [](Card &c) {
        c.status = Card::Status::skipped;
        c.promotedAt = QDateTime::currentDateTime();
    });
    const Card stale = file(walk, "Vague ending", "the tide was out", "the tide had gone");
    rewrite(walk, stale.id, [](Card &c) { c.anchorStatus = Card::AnchorStatus::stale; });
    const Card applied = file(walk, "Throat clearing", "The gulls", "Gulls");
    rewrite(walk, applied.id, [](Card &c) { c.status = Card::Status::applied; });
    const Card demo = file(walk, "Show the harbour", "along the harbour", "along the harbour, its ropes slack",
                           Card::Lane::demonstration, 2, "The place is named, not seen.");
    const Card hedge = file(walk, "Distance hedge", "quite far", "far", Card::Lane::mechanical, 1);

    FixCardsPalette palette(model);
    open(walk, 5);
    ASSERT_TRUE(palette.showsList());
    EXPECT_EQ(palette.titleLabel()->text(), "Walk");
    EXPECT_EQ(palette.reminderLabel()->text(), u"apply = ask-before \u00b7 one card at a time");
    EXPECT_TRUE(palette.reminderLabel()->isVisibleTo(&palette));
    EXPECT_EQ(textOf(palette.listHeader()), u"FIX CARDS \u00b7 3 open");

    // The store's order, newest first, with the closed cards moved below the open ones.
    QList<Card> expected;
    // The expected order comes from the model's own list: its open cards in their order, then its
    // closed ones in theirs.
    for (const Card &c : model.cards().openPieceCards())
        if (c.status == Card::Status::open)
            expected.append(c);
    for (const Card &c : model.cards().openPieceCards())
        if (c.status != Card::Status::open)
            expected.append(c);
    ASSERT_EQ(palette.rows().size(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(palette.rows()[i]->card().id, expected[i].id) << i;

    const CardRow *hedgeRow = palette.row(hedge.id);
    // An open mechanical card offers Apply, Promote and Skip, at full opacity, with its pattern in
    // ink.
    EXPECT_EQ(buttonTitles(hedgeRow), (QStringList{"Apply", "Promote", "Skip"}));
    EXPECT_EQ(hedgeRow->opacity(), 1.0);
    EXPECT_EQ(colourOf(hedgeRow->patternLabel()), ui::chrome::Palette::ink());
    EXPECT_TRUE(hedgeRow->metaLabel()->text().startsWith(u"#"));
    // The meta line begins with "#" and ends with pass, lane, engine and the apply rule.
    EXPECT_TRUE(hedgeRow->metaLabel()->text().endsWith(
        u"pass 1 \u00b7 mechanical \u00b7 engine \u00b7 apply \u00b7 ask-before"));
    EXPECT_TRUE(labelTexts(*hedgeRow).contains("Fix: far"));
    EXPECT_TRUE(labelTexts(*hedgeRow).contains("The sentence hedges."));

    // A demonstration card offers Done instead of Apply.
    EXPECT_EQ(buttonTitles(palette.row(demo.id)), (QStringList{"Done", "Promote", "Skip"}));

    const CardRow *staleRow = palette.row(stale.id);
    // A stale anchor takes Apply away and turns both the pattern and the meta line orange.
    EXPECT_EQ(buttonTitles(staleRow), (QStringList{"Promote", "Skip"}));
    EXPECT_EQ(colourOf(staleRow->patternLabel()), ui::review::orange());
    EXPECT_EQ(colourOf(staleRow->metaLabel()), ui::review::orange());
    EXPECT_TRUE(staleRow->metaLabel()->text().endsWith(u" \u00b7 stale anchor"));

    const CardRow *appliedRow = palette.row(applied.id);
    // An applied card keeps only Promote and is drawn faded, at 0.45 opacity.
    EXPECT_EQ(buttonTitles(appliedRow), QStringList{"Promote"});
    EXPECT_DOUBLE_EQ(appliedRow->opacity(), 0.45);
    EXPECT_TRUE(appliedRow->metaLabel()->text().endsWith(u" \u00b7 applied"));
    // Closed and promoted: no button row at all.
    EXPECT_TRUE(buttonTitles(palette.row(skipped.id)).isEmpty());
    EXPECT_TRUE(palette.row(skipped.id)->metaLabel()->text().endsWith(u" \u00b7 skipped \u00b7 promoted"));
    testsupport::saveScreenshot(palette, "fix-cards-window", QSize(340, 900));
}

// Apply opens a sheet first and writes nothing; only the sheet's Apply edits the text, through the
// open session, so unsaved typing survives.
TEST_F(FixCardsPaletteTest, ApplyAsksFirstThenEditsThePieceThroughItsSession)
{
    const Card card = file(walk, "Distance hedge", "quite far", "far", Card::Lane::mechanical, 1);
    Card context = card;
    FixCardsPalette palette(model);
    open(walk, 1);
    // An unsaved word in the editor must survive the edit.
    const QString before = model.piece().session()->text();
    const QByteArray fileBefore = testsupport::readFile(postFile(walk));
    // Changes only the session's text; the file keeps its saved bytes, which fileBefore checks
    // after the sheet opens.
    model.piece().session()->textDidChange(before + "Typed just now.\n");

    palette.row(card.id)->button("Apply")->click();
    ApplyAskSheet *sheet = palette.applySheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    const QStringList texts = labelTexts(*sheet);
    EXPECT_TRUE(texts.contains("Distance hedge"));
    EXPECT_TRUE(texts.contains("Anchored"));
    EXPECT_TRUE(texts.contains("quite far"));
    EXPECT_TRUE(texts.contains("Replacement"));
    EXPECT_TRUE(texts.contains("far"));
    EXPECT_TRUE(texts.contains(u"Apply writes this edit to the piece \u00b7 ask-before"));
    testsupport::saveScreenshot(*sheet, "fix-cards-apply-sheet");
    // Nothing is written before Apply.
    EXPECT_EQ(testsupport::readFile(postFile(walk)), fileBefore);

    // Pressing Apply may delete the sheet, so it is held by a QPointer and checked as either gone
    // or hidden.
    QPointer<ApplyAskSheet> watched = sheet;
    sheet->applyButton()->click();
    EXPECT_TRUE(!watched || !watched->isVisible());
    // The quote is replaced in the session's text and the unsaved line is kept. The file then ends
    // with the same text, so the whole session text was written, not just the one edit.
    const QString edited = QString(before).replace("quite far", "far") + "Typed just now.\n";
    EXPECT_EQ(model.piece().session()->text(), edited);
    EXPECT_TRUE(QString::fromUtf8(testsupport::readFile(postFile(walk))).endsWith(edited));
    EXPECT_EQ(onDisk(walk, card.id).status, Card::Status::applied);
    ASSERT_TRUE(rowShows(palette, card.id, u" \u00b7 applied"_qs));
    EXPECT_EQ(buttonTitles(palette.row(card.id)), QStringList{"Promote"});
    EXPECT_DOUBLE_EQ(palette.row(card.id)->opacity(), 0.45);
    // The only card is now applied, so no open card is left.
    EXPECT_EQ(textOf(palette.listHeader()), u"FIX CARDS \u00b7 0 open");
}

TEST_F(FixCardsPaletteTest, TheApplySheetCaptionsAnOccurrenceAContextAndACut)
{
    // A card with an empty fix is a cut: the quote is removed and nothing takes its place.
    FixCardStore::Input input;
    input.pattern = "Doubled word";
    input.problem = "Said twice.";
    input.fix = "";
    input.anchor.quote = "loud";
    // The second "loud" in Walk's text is the one inside "really very loud,", which the context
    // names.
    input.anchor.occurrence = 2;
    input.anchor.context = "really very loud, and";
    const Card card = FixCardStore::write(folder(walk), {input}).first().card;
    // Built without a palette and before any piece is open; only its captions are read here.
    ApplyAskSheet sheet(card, model);
    const QStringList texts = labelTexts(sheet);
    EXPECT_TRUE(texts.contains(u"Anchored \u00b7 occurrence 2"));
    EXPECT_TRUE(texts.contains("really very loud, and"));
    EXPECT_TRUE(texts.contains(u"(cut \u2014 the span is removed)"));

    // Applied, the second "loud" is cut from the text.
    FixCardsPalette palette(model);
    open(walk, 1);
    // A second sheet for the same card, made once Walk is open and parented to the palette, does
    // the cut.
    ApplyAskSheet live(card, model, &palette);
    const QString before = model.piece().session()->text();
    live.applyCard();
    // Cutting the second "loud" leaves "very ," while the first "loud" stays untouched.
    EXPECT_EQ(model.piece().session()->text(), QString(before).replace("very loud,", "very ,"));
}

TEST_F(FixCardsPaletteTest, AGoneAnchorShowsTheStaleMessageAndTheRowTurnsStale)
{
    const Card card = file(walk, "Distance hedge", "quite far", "far");
    FixCardsPalette palette(model);
    open(walk, 1);
    // The session's new text no longer holds "quite far", so the card's anchor cannot be found.
    model.piece().session()->textDidChange("# Walk\n\nWe walked a long way.\n");

    palette.row(card.id)->button("Apply")->click();
    ApplyAskSheet *sheet = palette.applySheet();
    ASSERT_NE(sheet, nullptr);
    sheet->applyButton()->click();
    // The sheet swaps Apply for Close and shows its stale message, and the piece's text stays as
    // it was.
    EXPECT_TRUE(sheet->wentStale());
    EXPECT_TRUE(labelTexts(*sheet).contains(ApplyAskSheet::staleMessage));
    EXPECT_TRUE(sheet->closeButton()->isVisible());
    EXPECT_FALSE(sheet->applyButton()->isVisible());
    testsupport::saveScreenshot(*sheet, "fix-cards-apply-sheet-stale");
    EXPECT_EQ(model.piece().session()->text(), "# Walk\n\nWe walked a long way.\n");

    // The row turns stale and loses Apply but keeps Promote and Skip, as the card is still open.
    ASSERT_TRUE(rowShows(palette, card.id, u" \u00b7 stale anchor"_qs));
    // The sheet stays up for its Close; the card is still the open piece's.
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(buttonTitles(palette.row(card.id)), (QStringList{"Promote", "Skip"}));
    sheet->closeButton()->click();
    // Close removes the sheet, which the palette then no longer reports.
    EXPECT_TRUE(spinUntil([&] { return palette.applySheet() == nullptr; }));
}

TEST_F(FixCardsPaletteTest, ARefusalShowsInOrangeAndTheSheetStaysForAnotherTry)
{
    const Card card = file(walk, "Distance hedge", "quite far", "far");
    FixCardsPalette palette(model);
    open(walk, 1);
    palette.row(card.id)->button("Apply")->click();
    ApplyAskSheet *sheet = palette.applySheet();
    ASSERT_NE(sheet, nullptr);
    // Closed elsewhere meanwhile: the sheet's copy still says open.
    rewrite(walk, card.id, [](Card &c) { c.status = Card::Status::done; });

    sheet->applyButton()->click();
    // The refusal shows in an orange label named refusal, the sheet stays up and Apply stays
    // enabled for another try.
    EXPECT_EQ(sheet->refusal(), "card already closed");
    const auto *refusal = sheet->findChild<QLabel *>("refusal");
    ASSERT_NE(refusal, nullptr);
    EXPECT_TRUE(refusal->isVisible());
    EXPECT_EQ(colourOf(refusal), ui::review::orange());
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(sheet->applyButton()->isEnabled());
    testsupport::saveScreenshot(*sheet, "fix-cards-apply-sheet-refusal");

    // Another try's refusal replaces the first.
    model.piece().selectPiece(stroll.id);
    sheet->applyButton()->click();
    // The id is written in capitals without braces; a second refusal reuses the same label instead
    // of adding one.
    EXPECT_EQ(sheet->refusal(), "card not found: " + card.id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(sheet->findChildren<QLabel *>("refusal").size(), 1);
    // Neither refusal touched Walk's file.
    EXPECT_TRUE(testsupport::readFile(postFile(walk)).endsWith(walkText.toUtf8()));
}

TEST_F(FixCardsPaletteTest, SkipAndDoneCloseACardAtOnce)
{
    const Card skip = file(walk, "Distance hedge", "quite far", "far");
    const Card demo = file(walk, "Show the harbour", "along the harbour", "along the harbour, its ropes slack",
                           Card::Lane::demonstration);
    FixCardsPalette palette(model);
    open(walk, 2);

    // Skip writes the status at once, with no sheet, and leaves only Promote.
    palette.row(skip.id)->button("Skip")->click();
    EXPECT_EQ(onDisk(walk, skip.id).status, Card::Status::skipped);
    ASSERT_TRUE(rowShows(palette, skip.id, u" \u00b7 skipped"_qs));
    EXPECT_EQ(buttonTitles(palette.row(skip.id)), QStringList{"Promote"});
    EXPECT_DOUBLE_EQ(palette.row(skip.id)->opacity(), 0.45);
    // It moves below the open card.
    EXPECT_EQ(palette.rows().last()->card().id, skip.id);

    // Done on the demonstration card closes it the same way, leaving no open card. The file still
    // ends with Walk's text, so neither press edited the piece.
    palette.row(demo.id)->button("Done")->click();
    EXPECT_EQ(onDisk(walk, demo.id).status, Card::Status::done);
    ASSERT_TRUE(rowShows(palette, demo.id, u" \u00b7 done"_qs));
    EXPECT_EQ(buttonTitles(palette.row(demo.id)), QStringList{"Promote"});
    EXPECT_EQ(textOf(palette.listHeader()), u"FIX CARDS \u00b7 0 open");
    EXPECT_TRUE(testsupport::readFile(postFile(walk)).endsWith(walkText.toUtf8()));
}

TEST_F(FixCardsPaletteTest, PromoteAsksThenWritesTheLearningAndTheRowShowsItPromoted)
{
    const Card card =
        file(walk, "Show the harbour", "along the harbour", "along the harbour, its ropes slack",
             Card::Lane::demonstration, 1, "The place is named, not seen.", "What would a stranger see here?");
    FixCardsPalette palette(model);
    open(walk, 1);
    // Cancel writes nothing.
    palette.row(card.id)->button("Promote")->click();
    ASSERT_NE(palette.promoteSheet(), nullptr);
    palette.promoteSheet()->cancelButton()->click();
    EXPECT_EQ(palette.promoteSheet(), nullptr);
    EXPECT_FALSE(QFileInfo::exists(home + "/learnings"));

    palette.row(card.id)->button("Promote")->click();
    PromoteAskSheet *sheet = palette.promoteSheet();
    ASSERT_NE(sheet, nullptr);
    const QStringList texts = labelTexts(*sheet);
    EXPECT_TRUE(texts.contains("Promote to Learnings?"));
    // The sheet names the kind of the open piece, Posts here, and shows the card's pattern,
    // problem, question and fix, and its piece, pass and engine.
    EXPECT_TRUE(texts.contains("This pattern will be consulted on future Passes for Posts. "
                               "Pennora will write one plain markdown Learning."));
    EXPECT_TRUE(texts.contains("Show the harbour"));
    EXPECT_TRUE(texts.contains("The place is named, not seen."));
    EXPECT_TRUE(texts.contains("What would a stranger see here?"));
    EXPECT_TRUE(texts.contains("Example: along the harbour, its ropes slack"));
    EXPECT_TRUE(texts.contains(u"Walk \u00b7 Pass 1 \u00b7 hermes"));
    testsupport::saveScreenshot(*sheet, "fix-cards-promote-sheet");
    EXPECT_FALSE(QFileInfo::exists(home + "/learnings"));

    // Promote writes one learning under learnings/posts, marks the card promoted on disk and
    // closes the sheet; the row then offers Done and Skip instead of Promote.
    sheet->promoteButton()->click();
    EXPECT_EQ(testsupport::entries(home + "/learnings/posts").size(), 1);
    EXPECT_TRUE(onDisk(walk, card.id).promotedAt.has_value());
    ASSERT_TRUE(rowShows(palette, card.id, u" \u00b7 promoted"_qs));
    EXPECT_EQ(buttonTitles(palette.row(card.id)), (QStringList{"Done", "Skip"}));
    EXPECT_EQ(palette.promoteSheet(), nullptr);

    // The window's older copy: refused in orange, nothing written twice.
    PromoteAskSheet again(card, model, &palette);
    again.promote();
    // The store sees the card already promoted and refuses; no second learning is written.
    EXPECT_EQ(again.refusal(), "learning write failed: card already promoted");
    EXPECT_EQ(testsupport::entries(home + "/learnings/posts").size(), 1);
}

// The open piece's folder cannot be held when Promote is pressed: closed to
// the writer's process (another user's folder), or renamed by another
// program and, between the follow and the read, another piece's folder put
// at its new name. The press comes from the event loop, as the writer's
// does: the sheet shows the refusal, nothing is written into either piece,
// and the application goes on; once the folder can be held, Promote works.
TEST_F(FixCardsPaletteTest, PromoteOnAFolderThatCannotBeHeldIsRefusedInTheSheet)
{
    const Card closedCard = file(walk, "Hedged distance", "quite far", "far");
    const Card swappedCard = file(walk, "Stacked intensifiers", "really very loud", "loud");
    const QString walkAt = folder(walk);
    const QString strollAt = folder(stroll);
    FixCardsPalette palette(model);
    palette.resize(340, 540);
    open(walk, 2);

    {
        // The folder stays closed for this block and is opened again when closed goes out of
        // scope.
        const testsupport::FolderClosed closed(walkAt);
        ASSERT_TRUE(closed.closed());
        // The refusal names the folder's path; the sheet stays up to show it.
        EXPECT_EQ(pressPromote(palette, closedCard), "learning write failed: piece not found: " + walkAt);
        ASSERT_NE(palette.promoteSheet(), nullptr);
        EXPECT_TRUE(palette.promoteSheet()->isVisible());
        // The refusal, a long path among it, stands whole above the buttons.
        PromoteAskSheet &sheet = *palette.promoteSheet();
        const auto *refusal = sheet.findChild<QLabel *>("refusal");
        ASSERT_NE(refusal, nullptr);
        // The label must end above the Promote button and be at least as tall as its wrapped text
        // needs, so a long path is not cut off.
        EXPECT_TRUE(spinUntil([&] {
            const QRect shown(refusal->mapTo(&sheet, QPoint()), refusal->size());
            return shown.bottom() < sheet.promoteButton()->mapTo(&sheet, QPoint()).y()
                   && refusal->height() >= refusal->heightForWidth(refusal->width());
        }));
        testsupport::saveScreenshot(sheet, "fix-cards-promote-sheet-folder-not-held");
    }
    // The library keeps the same refusal as its last error, and neither a learning nor the card's
    // promotedAt was written.
    EXPECT_EQ(model.library().lastError(), "learning write failed: piece not found: " + walkAt);
    EXPECT_FALSE(QFileInfo::exists(home + "/learnings"));
    EXPECT_FALSE(onDisk(walk, closedCard.id).promotedAt.has_value());
    // Open to it again, the same sheet promotes.
    palette.promoteSheet()->promoteButton()->click();
    EXPECT_EQ(palette.promoteSheet(), nullptr);
    EXPECT_TRUE(onDisk(walk, closedCard.id).promotedAt.has_value());
    EXPECT_EQ(testsupport::entries(home + "/learnings/posts").size(), 1);

    // Only the press's own look may meet the swap: no rescan holds a folder
    // first on its own thread.
    model.library().stop();
    model.library().settleBackgroundWork();
    const QString renamed = walkAt + "-renamed";
    // Walk's folder is renamed; the press has to follow it to the new name.
    ASSERT_TRUE(QDir().rename(walkAt, renamed));
    const QByteArray strollBefore = testsupport::readFile(strollAt + "/post.md");
    {
        // Without birth times the follow reads the renamed folder's post.md:
        // the swap comes as it is held for that read.
        const testsupport::BirthTimesHidden birthTimes;
        // When the renamed folder is held, its contents move to a further name and Stroll's folder
        // is put in its place.
        const testsupport::WhenFolderHeld swap([&](const QString &) {
            ASSERT_TRUE(testsupport::replaceFolder(renamed, renamed + "-away", strollAt, false));
        });
        // The press is refused, naming the renamed path, and the swap is confirmed to have run.
        EXPECT_EQ(pressPromote(palette, swappedCard), "learning write failed: piece not found: " + renamed);
        EXPECT_TRUE(swap.ran());
    }
    EXPECT_EQ(model.library().lastError(), "learning write failed: piece not found: " + renamed);
    // Still only the learning from the earlier press.
    EXPECT_EQ(testsupport::entries(home + "/learnings/posts").size(), 1);
    // The swapped-in folder holds only its post.md, unchanged, and Walk's card, now under the
    // "-away" folder, is not marked promoted.
    EXPECT_EQ(testsupport::entries(renamed), QStringList{"post.md"});
    EXPECT_EQ(testsupport::readFile(renamed + "/post.md"), strollBefore);
    EXPECT_FALSE(FixCardStore::findCard(renamed + "-away/cards", swappedCard.id)->card.promotedAt.has_value());
    // The application is still there to work on.
    testsupport::drainPosted();
    EXPECT_TRUE(model.piece().session() != nullptr);
}

// Another program renames the open piece and, while Promote follows it,
// puts another piece's folder at the new name (before the follow reads
// there, or once it has answered): the sheet stays up with its refusal and
// the list keeps its rows, also after everything the press set going has
// come back; no card is lost or written.
using FollowStep = library::PostStore::detail::FollowStep;
// The same swap as above, run once before the follow reads and once after it has answered.
class PromoteOnASwap : public FixCardsPaletteTest, public ::testing::WithParamInterface<FollowStep> {};

TEST_P(PromoteOnASwap, TheRefusalKeepsTheListAndTheSheet)
{
    // The step at which the swap is made.
    const FollowStep step = GetParam();
    const Card first = file(walk, "Hedged distance", "quite far", "far");
    const Card second = file(walk, "Stacked intensifiers", "really very loud", "loud");
    const QString walkAt = folder(walk);
    const QString strollAt = folder(stroll);
    FixCardsPalette palette(model);
    palette.resize(340, 540);
    open(walk, 2);
    // Both rows must be up before the library is stopped, since nothing will refresh them
    // afterwards.
    ASSERT_TRUE(spinUntil([&] { return palette.showsList() && palette.row(second.id); }));
    // Only the press's own follow meets the swap.
    model.library().stop();
    model.library().settleBackgroundWork();
    const QString renamed = walkAt + "-renamed";
    ASSERT_TRUE(QDir().rename(walkAt, renamed));

    std::optional<QString> refusal;
    {
        // Without birth times the follow reads the renamed folder's text.
        const testsupport::BirthTimesHidden birthTimes(step == FollowStep::beforeRead);
        // The swap function is handed to AtFollowSteps in one slot only, the one the step names,
        // and the other slot is null.
        const auto swap = [&] { ASSERT_TRUE(testsupport::replaceFolder(renamed, renamed + "-away", strollAt, false)); };
        const testsupport::AtFollowSteps steps(step == FollowStep::beforeRead ? std::function<void()>(swap) : nullptr,
                                               step == FollowStep::answered ? std::function<void()>(swap) : nullptr);
        refusal = pressPromote(palette, second);
    }
    // Any refusal counts, as long as it has some text; its wording differs between the two steps.
    ASSERT_TRUE(refusal.has_value());
    EXPECT_FALSE(refusal->isEmpty());
    QPointer<PromoteAskSheet> sheet = palette.promoteSheet();
    // Whatever the press set going has come back.
    model.library().settleBackgroundWork();
    testsupport::drainPosted();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    // The sheet still shows the same refusal, and the list still has both rows and the model both
    // cards.
    EXPECT_EQ(sheet->refusal(), *refusal);
    EXPECT_TRUE(palette.showsList());
    EXPECT_NE(palette.row(first.id), nullptr);
    EXPECT_NE(palette.row(second.id), nullptr);
    EXPECT_EQ(model.cards().openPieceCards().size(), 2);
    EXPECT_FALSE(QFileInfo::exists(home + "/learnings"));
    // Both cards sit, unchanged in number, in the folder Walk's contents moved to.
    EXPECT_EQ(FixCardStore::cardsForPiece(renamed + "-away").size(), 2);
}

INSTANTIATE_TEST_SUITE_P(Follow, PromoteOnASwap, ::testing::Values(FollowStep::beforeRead, FollowStep::answered),
                         [](const ::testing::TestParamInfo<FollowStep> &info) {
                             // Readable names for the two instances in the test output.
                             return info.param == FollowStep::beforeRead ? "BeforeTheRead" : "OnceAnswered";
                         });

TEST_F(FixCardsPaletteTest, TheKindOfPieceFollowsTheOpenPiece)
{
    // With no piece open the label is "pieces"; it follows the open piece's type afterwards.
    EXPECT_EQ(PromoteAskSheet::kindLabel(model), "pieces");
    const Post outline = PostStore::createPiece("---\ntype: outline\n---\n# Plan\n\n- one\n", "Essays",
                                                Post::ContentType::outline, Post::Origin::writer, home);
    // The outline is made after SetUp's rescan, so another rescan lets the model know it before it
    // is selected.
    QCoro::waitFor(model.rescan());
    model.piece().selectPiece(outline.id);
    EXPECT_EQ(PromoteAskSheet::kindLabel(model), "Outlines");
    model.piece().selectPiece(walk.id);
    EXPECT_EQ(PromoteAskSheet::kindLabel(model), "Posts");
}

// A piece of the same name in another project, an outline, is listed before
// the open one: the sheet names the open piece's kind and title, as its own
// folder has them, and files the learning under that kind.
TEST_F(FixCardsPaletteTest, ThePromoteSheetNamesTheOpenPieceNotANamesake)
{
    // Two folders named harbour in different projects: an outline in Atlas and a post in Zephyr.
    const QString front = "---\npass_state: First Draft\norigin: writer\n";
    testsupport::writeFile(home + "/projects/Atlas/harbour/post.md",
                           (front + "type: outline\n---\n# Their Harbour\n\n- the quay\n").toUtf8());
    testsupport::writeFile(home + "/projects/Zephyr/harbour/post.md",
                           (front + "type: post\n---\n# My Harbour\n\nThe quay was long and quiet.\n").toUtf8());
    QCoro::waitFor(model.rescan());
    // By the name alone the library gives the Atlas outline's title, so anything going by the name
    // would pick the wrong piece.
    ASSERT_EQ(model.library().displayTitle("harbour"), "Their Harbour");
    const QString mine = home + "/projects/Zephyr/harbour";
    FixCardStore::Input input;
    input.pattern = "Name the quay";
    input.problem = "The place is named, not seen.";
    input.anchor.quote = "long and quiet";
    input.lane = Card::Lane::demonstration;
    // The card names the piece by its shared folder name, at pass 2 by hermes.
    input.provenance = FixCardStore::StoredFixCard::Provenance{"harbour", std::nullopt, "hermes", 2};
    const Card card = FixCardStore::write(mine, {input}).first().card;

    FixCardsPalette palette(model);
    // Opened by its folder, not by a name lookup.
    model.piece().openFolder(library::PieceFolder(mine));
    ASSERT_TRUE(model.piece().isOpenFolder(mine));
    ASSERT_TRUE(spinUntil([&] { return model.cards().openPieceCards().size() == 1; }));
    EXPECT_EQ(PromoteAskSheet::kindLabel(model), "Posts");
    ASSERT_TRUE(spinUntil([&] { return palette.row(card.id) != nullptr; }));
    palette.row(card.id)->button("Promote")->click();
    PromoteAskSheet *sheet = palette.promoteSheet();
    ASSERT_NE(sheet, nullptr);
    const QStringList texts = labelTexts(*sheet);
    // The sheet names the Zephyr post's kind and title, not the namesake's.
    EXPECT_TRUE(texts.contains("This pattern will be consulted on future Passes for Posts. "
                               "Pennora will write one plain markdown Learning."))
        << texts.join(" | ").toStdString();
    EXPECT_TRUE(texts.contains(u"My Harbour \u00b7 Pass 2 \u00b7 hermes"_qs)) << texts.join(" | ").toStdString();
    testsupport::saveScreenshot(*sheet, "fix-cards-promote-sheet-namesake");

    // The learning goes under posts, and no outlines folder is made.
    sheet->promoteButton()->click();
    EXPECT_EQ(testsupport::entries(home + "/learnings/posts").size(), 1);
    EXPECT_FALSE(QFileInfo::exists(home + "/learnings/outlines"));
}

// An Apply sheet left open for Walk must not apply to Stroll, even though Stroll's text holds the
// same quote.
TEST_F(FixCardsPaletteTest, ACardOfThePieceLeftBehindIsNeverApplied)
{
    const Card card = file(walk, "Distance hedge", "quite far", "far");
    FixCardsPalette palette(model);
    open(walk, 1);
    palette.row(card.id)->button("Apply")->click();
    QPointer<ApplyAskSheet> sheet = palette.applySheet();
    ASSERT_TRUE(sheet);
    const QByteArray walkBefore = testsupport::readFile(postFile(walk));
    const QByteArray strollBefore = testsupport::readFile(postFile(stroll));

    // Another piece opens with the sheet up; its text holds the same quote.
    model.piece().selectPiece(stroll.id);
    ASSERT_TRUE(model.piece().isSessionOpen(stroll.id));
    sheet->applyButton()->click();
    // The press with Stroll open is refused as not found; neither piece's text nor file changes
    // and the card stays open.
    EXPECT_EQ(sheet->refusal(), "card not found: " + card.id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(model.piece().session()->text(), "# Stroll\n\nWe walked quite far along the harbour.\n");
    EXPECT_EQ(testsupport::readFile(postFile(stroll)), strollBefore);
    EXPECT_EQ(testsupport::readFile(postFile(walk)), walkBefore);
    EXPECT_EQ(onDisk(walk, card.id).status, Card::Status::open);

    // Once the other piece's cards are shown, the sheet closes itself.
    EXPECT_TRUE(spinUntil([&] { return !sheet || !sheet->isVisible(); }));
    EXPECT_EQ(palette.titleLabel()->text(), "Stroll");
    EXPECT_EQ(palette.emptyTitle()->text(), "No fix cards yet.");
}

} // namespace
