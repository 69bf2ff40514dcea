// A Pass from the writer's side, end to end: Run in the mentor pane hands the
// open piece to the library model, whose one-shot engine (the stand-in, a real
// child process) calls the real tool server (`pennora --serve-mcp`) it was
// registered with; the two cards it files land in the piece's cards/ folder
// and the pane's Fix Cards button counts them.
#include "ui/mentor/mentorpaneview.h"

#include "fakehermesscenario.h"
#include "library/poststore.h"
#include "review/fixcardstore.h"
#include "testenv.h"
#include "testutil.h"
#include "ui/mentor/monobutton.h"
#include "ui/mentor/passbarview.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>

using namespace engine;
using namespace ui::mentor;
using library::Post;
using testsupport::spinUntil;
namespace PostStore = library::PostStore;
using Card = review::FixCardStore::StoredFixCard;

namespace {

// Wraps one scripted reply in the shape the fake engine scenario reads for a method: the given
// result and an empty list of streamed updates.
QJsonObject answer(const QJsonObject &result)
{
    return QJsonObject{{"result", result}, {"updates", QJsonArray()}};
}

// Takes the per-method answers by value, adds the initialize reply with its agent version, and
// nests them under "answers"; each profile in the scenario below gets one such session.
QJsonObject engineSession(QJsonObject answers)
{
    answers.insert("initialize", answer(QJsonObject{{"agentInfo", QJsonObject{{"version", "0.5.1"}}}}));
    return QJsonObject{{"answers", answers}};
}

// Builds one card argument for submit_fix_cards, with every field fixed but the pattern and the
// anchor quote; both quotes used below, "quite" and "far", occur in the Walk piece's text.
QJsonObject card(const QString &pattern, const QString &quote)
{
    return QJsonObject{{"pattern", pattern},   {"problem", "Weak"},   {"fix", "Cut it"},
                       {"lane", "mechanical"}, {"emitter", "engine"}, {"anchor", QJsonObject{{"quote", quote}}}};
}

} // namespace

TEST(MentorPanePassRoad, RunFilesTheStandInsCardsAndTheButtonCountsThem)
{
    // The Pass engine's scripted answer to session/prompt: one call to submit_fix_cards carrying
    // two cards, then an end_turn stop.
    const QJsonObject passPrompt{
        {"toolCalls", QJsonArray{QJsonObject{{"tool", "submit_fix_cards"},
                                             {"title", "File cards"},
                                             {"arguments", QJsonObject{{"cards", QJsonArray{card("Filler", "quite"),
                                                                                            card("Hedge", "far")}}}}}}},
        {"result", QJsonObject{{"stopReason", "end_turn"}}}};
    // Two profiles: "pennora" is the chat engine, which only opens session chat-0001;
    // "pennora-pass1" is the one-shot Pass engine, which opens p-1 and answers the prompt with the
    // tool call.
    testsupport::FakeHermesScenario fake(QJsonObject{
        {"profiles",
         QJsonObject{{"pennora", engineSession({{"session/new", answer(QJsonObject{{"sessionId", "chat-0001"}})}})},
                     {"pennora-pass1", engineSession({{"session/new", answer(QJsonObject{{"sessionId", "p-1"}})},
                                                      {"session/prompt", passPrompt}})}}}});
    // The fake reads this variable to find the tool server it launches; the scope guard clears it
    // on every exit, including an early return from a failed assertion.
    qputenv("FAKE_HERMES_PENNORA", testsupport::pennoraBinary().toLocal8Bit());
    const auto unset = qScopeGuard([] { qunsetenv("FAKE_HERMES_PENNORA"); });

    QTemporaryDir dir;
    const QString home = dir.path() + "/Home";
    QDir().mkpath(home);
    // The piece is written before watching starts and the rescan runs, so the model lists it and
    // it can be selected.
    const Post walk = PostStore::createPiece("# Walk\n\nWe walked quite far.\n", "Essays", Post::ContentType::post,
                                             Post::Origin::writer, home);
    // The cards the engine files land in this folder's cards/ subfolder, which the checks below
    // read.
    const QString folder = *PostStore::folderPath(walk.id, home);
    model::PostsModel posts;
    posts.library().startWatching(home);
    QCoro::waitFor(posts.rescan());
    posts.piece().selectPiece(walk.id);

    auto host = std::make_unique<EngineHost>();
    host->recordedVersionProvider = [] { return std::optional<QString>(); };
    // The roster file lives in the temporary directory, so the run reads and writes no real
    // roster.
    MentorSessionModel mentor(std::move(host), testsupport::fakeHermesBinary(), dir.filePath("roster"));
    mentor.setCwdProvider([] { return QStringLiteral("/"); });
    // The chat engine must be ready before the pane is built; on failure its standard error tail
    // is printed.
    QCoro::waitFor(mentor.chatEngine().start());
    ASSERT_EQ(mentor.chatEngine().phase(), MentorPhase::ready())
        << mentor.chatEngine().stderrTail().join("\n").toStdString();

    {
        // Only the model, the posts and the Home are given: no start task, gate model or
        // callbacks.
        MentorPaneView::Inputs inputs;
        inputs.model = &mentor;
        inputs.posts = &posts;
        inputs.home = home;
        MentorPaneView pane(std::move(inputs));
        pane.resize(MentorPaneView::paneWidth, 720);
        pane.show();
        // Runs posted events so the pane has laid out its bar and button before they are checked.
        testsupport::drainPosted();
        ASSERT_TRUE(pane.passBar());
        EXPECT_TRUE(pane.fixCardsButton()->isHidden());

        ASSERT_TRUE(pane.passBar()->runButton()->isEnabled());
        // Clicking Run sets the running Pass at once, before the engine answers, so the next line
        // can check it.
        pane.passBar()->runButton()->click();
        ASSERT_TRUE(posts.passes().runningPass().has_value()) << posts.library().lastError().value_or("").toStdString();
        EXPECT_TRUE(pane.passBar()->cancelButton()->isVisibleTo(&pane));
        // The round trip goes through real child processes, hence the long wait of up to 60
        // seconds.
        ASSERT_TRUE(spinUntil([&] { return !posts.passes().runningPass().has_value(); }, 60000));
        EXPECT_EQ(posts.library().lastError(), std::nullopt);
        EXPECT_TRUE(pane.passBar()->runButton()->isVisibleTo(&pane));

        // Both cards are on disk beside the piece, filed by the engine.
        QStringList engineCards;
        // Only engine-filed patterns are gathered and sorted, so the order in which the two cards
        // are filed does not matter.
        const QList<Card> onDisk = review::FixCardStore::cardsForPiece(folder);
        for (const Card &c : onDisk)
            if (c.emitter == Card::Emitter::engine)
                engineCards << c.pattern;
        engineCards.sort();
        EXPECT_EQ(engineCards, (QStringList{"Filler", "Hedge"}));
        // Every JSON file in cards/ must be read back as a card; a file the store cannot read
        // would make these counts differ.
        EXPECT_EQ(QDir(folder + "/cards").entryList({"*.json"}, QDir::Files).size(), onDisk.size());
        // The tool server ran once for the Pass and exited with status 0.
        const QList<QJsonObject> exits = fake.events("toolServerExit");
        ASSERT_EQ(exits.size(), 1);
        EXPECT_EQ(exits[0].value("status"), 0);

        // The button follows the reloaded cards: every card, whatever filed it.
        ASSERT_TRUE(spinUntil([&] { return !pane.fixCardsButton()->isHidden(); }));
        EXPECT_TRUE(spinUntil([&] {
            // The button counts every card on disk, whatever filed it, not only the two from the
            // engine.
            return pane.fixCardsButton()->text() == "Fix Cards · " + QString::number(onDisk.size());
        })) << pane.fixCardsButton()->text().toStdString();
    }
    // The pane is gone with its scope; background work is settled before the chat engine shuts
    // down.
    posts.library().settleBackgroundWork();
    mentor.chatEngine().shutdown();
}
