// The mentor pane and its pass bar over the in-memory engine and a fixture
// Home: the four bodies, following the open piece, a Pass run and cancelled
// from the bar, the Blind Read's reasons, the missing key, the estimate and
// the Fix Cards button.
#include "ui/mentor/mentorpaneview.h"

#include "app/state/mentorstart.h"
#include "faketransport.h"
#include "foundation/paths.h"
#include "foundation/text.h"
#include "library/poststore.h"
#include "profiles/provisioningmodel.h"
#include "readsettings.h"
#include "review/fixcardstore.h"
#include "screenshot.h"
#include "testutil.h"
#include "ui/mentor/monobutton.h"
#include "ui/mentor/passbarview.h"
#include "ui/mentor/passtab.h"
#include "ui/mentor/sessiontranscriptview.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <memory>
#include <vector>

using namespace engine;
using namespace ui::mentor;
using foundation::JSONValue;
using library::PassKind;
using library::Post;
using model::PostsModel;
using testsupport::drainPosted;
using testsupport::ended;
using testsupport::FakeTransport;
using testsupport::Running;
using testsupport::spinUntil;
using Body = MentorPaneRules::Body;
namespace PostStore = library::PostStore;
namespace FixCardStore = review::FixCardStore;
using Card = FixCardStore::StoredFixCard;

namespace {

// Parses a JSON literal for the fake transports' scripted replies; each literal in this file is
// meant to parse.
JSONValue json(const char *text)
{
    return JSONValue::parse(text).value();
}

// Pass 1 on a provider with its key, Pass 2 on z.ai without one.
std::shared_ptr<testsupport::ReadSettings> halfKeyedSettings()
{
    // Pass 2's surface gets a z.ai model and every other surface an Anthropic one, each on its
    // provider's default model; only Anthropic has a key, so Pass 2 reads as missing its key.
    auto settings = std::make_shared<testsupport::ReadSettings>();
    settings->model = [](profiles::ProfileSurface surface) {
        const profiles::ModelProvider provider = surface == profiles::ProfileSurface::pass2
                                                     ? profiles::ModelProvider::zai
                                                     : profiles::ModelProvider::anthropic;
        return std::optional(
            profiles::SettingsWriting::StoredModel{{provider, provider.defaultModel(), std::nullopt}, std::nullopt});
    };
    settings->key = [](profiles::ModelProvider provider) {
        return provider == profiles::ModelProvider::anthropic ? std::optional<QString>("sk-test") : std::nullopt;
    };
    return settings;
}

// A Home with the piece Walk open, a mentor over in-memory engines (the
// first made is the chat engine) and, when made, the pane over them.
class MentorPaneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The English locale makes QLocale().toString group thousands with a comma, as the
        // estimate checks expect; TearDown puts back the C locale.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QDir().mkpath(home);
        // Walk is written before watching starts and the rescan runs, so the model lists it and
        // can open it.
        walk = piece("# Walk\n\nWe walked quite far.\n");
        posts.library().startWatching(home);
        QCoro::waitFor(posts.rescan());
        posts.piece().selectPiece(walk.id);
    }
    void TearDown() override
    {
        // The pane goes first, then the start task built over the mentor and the posts; background
        // work is settled before the mentor goes, and posted events are run last.
        pane.reset();
        start.reset();
        posts.library().settleBackgroundWork();
        mentor.reset();
        drainPosted();
        QLocale::setDefault(QLocale::c());
    }

    Post piece(const QString &text) const
    {
        return PostStore::createPiece(text, "Essays", Post::ContentType::post, Post::Origin::writer, home);
    }
    QString folder(const Post &post) const { return *PostStore::folderPath(post.id, home); }

    void makeMentor(const QList<SessionEntry> &roster = {})
    {
        // The roster is saved before the mentor is built, so the model finds these entries.
        MentorRoster::save(roster, dir.filePath("roster"));
        auto host = std::make_unique<EngineHost>();
        host->recordedVersionProvider = [] { return std::optional<QString>(); };
        // Each transport made is kept, the chat engine's first; only the chat profile gets answers
        // to session/new and session/load in advance, while a Pass engine waits for the test to
        // answer it.
        host->makeTransport = [this](const QString &profile) {
            FakeTransport::Script script;
            if (profile == EngineHost::chatProfile) {
                script.answers.insert("session/new", json(R"({"sessionId":"0a1b2c3d4e5f-new"})"));
                script.answers.insert("session/load", json(R"({"sessionId":"loaded"})"));
            }
            made.push_back(std::make_shared<FakeTransport>(profile, script));
            return made.back();
        };
        mentor =
            std::make_unique<MentorSessionModel>(std::move(host), QStringLiteral("hermes"), dir.filePath("roster"));
        mentor->setCwdProvider([] { return QStringLiteral("/"); });
    }
    void startMentor()
    {
        ASSERT_TRUE(Running(ended(mentor->chatEngine().start())).value());
        ASSERT_EQ(mentor->chatEngine().phase(), MentorPhase::ready());
    }
    void makePane(std::optional<QString> binary = QStringLiteral("hermes"), EngineGateModel *gateModel = nullptr)
    {
        // The start task is told whether this is a test run, which decides whether it starts the
        // engine; an injected start function replaces its own.
        start = std::make_unique<app::MentorStart>(*mentor, posts, foundation::paths::isTestRun(), provisioning);
        start->setBinaryPath(binary);
        if (startEngine)
            start->setStartEngine(startEngine);
        MentorPaneView::Inputs inputs;
        inputs.model = mentor.get();
        inputs.start = start.get();
        inputs.gateModel = gateModel;
        inputs.posts = &posts;
        inputs.home = home;
        // The callbacks only count calls, so tests can check that the settings and the Fix Cards
        // window were asked for.
        inputs.onOpenSettings = [this] { ++settingsOpened; };
        inputs.openFixCards = [this] { ++fixCardsOpened; };
        pane = std::make_unique<MentorPaneView>(std::move(inputs));
        pane->resize(MentorPaneView::paneWidth, 720);
        pane->show();
        drainPosted();
    }
    // The first transport made belongs to the chat engine, which the mentor builds before any Pass
    // engine.
    FakeTransport &chat() const { return *made.front(); }
    // The running Pass's one-shot engine, its session opened and its prompt
    // waiting for the test's answer.
    FakeTransport &passAtPrompt()
    {
        // Retried until the one-shot engine exists and its session/new has been answered with
        // session p-1; then the Pass's prompt must be the one request waiting.
        EXPECT_TRUE(spinUntil([&] {
            return mentor->chatEngine().host().oneShot()
                   && made.back()->answer("session/new", json(R"({"sessionId":"p-1"})"));
        }));
        EXPECT_TRUE(spinUntil([&] { return made.back()->waiting("session/prompt") == 1; }));
        return *made.back();
    }
    qsizetype loads() const { return chat().requestMethods().count("session/load"); }
    PassBarView &bar() const { return *pane->passBar(); }

    QTemporaryDir dir;
    QString home = dir.path() + "/Home";
    Post walk;
    PostsModel posts;
    std::unique_ptr<MentorSessionModel> mentor;
    std::vector<std::shared_ptr<FakeTransport>> made;
    std::unique_ptr<app::MentorStart> start;
    std::unique_ptr<MentorPaneView> pane;
    int settingsOpened = 0;
    int fixCardsOpened = 0;
    std::function<QCoro::Task<void>()> startEngine;
    // Stays null, so the start task sees no provisioning, unless a test sets it before makePane.
    profiles::ProvisioningModel *provisioning = nullptr;
};

} // namespace

TEST_F(MentorPaneTest, MissingStartingReadyCrashedAndRestart)
{
    // The session ID's first eight characters make the caption checked below: "0a1b2c3d-walk"
    // shows as "session 0a1b2c3d".
    makeMentor({{"0a1b2c3d-walk", "Walk", QString("Walk"), QDateTime::currentDateTimeUtc()}});
    // A failed engine check with the mentor idle: the engine is missing.
    EngineGateModel gate;
    // Checking a binary path that does not exist fails within the two-second limit, which gives
    // the gate its fail phase.
    QCoro::waitFor(gate.check({dir.filePath("no-hermes")}, false, dir.path(), std::chrono::seconds(2)));
    ASSERT_EQ(gate.phase().which(), EngineGateModel::Phase::Case::fail);
    // No binary path and a failed gate: the pane shows the missing engine, while the mentor stays
    // idle.
    makePane(std::nullopt, &gate);
    EXPECT_EQ(pane->body(), Body::engineMissing);
    EXPECT_TRUE(pane->bodyWidget()->findChild<QLabel *>() != nullptr);
    EXPECT_EQ(mentor->chatEngine().phase(), MentorPhase::idle()) << "a test run never starts the engine";
    pane.reset();

    // No check at all: starting, also with a path (a test run starts nothing).
    makePane();
    EXPECT_EQ(pane->body(), Body::starting);
    EXPECT_EQ(mentor->chatEngine().phase(), MentorPhase::idle());
    EXPECT_EQ(mentor->chatEngine().binaryPath(), "hermes") << "the path is handed to the mentor";

    startMentor();
    ASSERT_EQ(pane->body(), Body::ready);
    EXPECT_EQ(pane->sessionCaption()->text(), "session 0a1b2c3d");
    EXPECT_TRUE(pane->transcript()->isVisible());
    // Pass 2 is chosen here so the restart below can show the choice kept for the same piece.
    bar().tab(PassKind::pass2)->click();
    EXPECT_EQ(bar().kind(), PassKind::pass2);
    EXPECT_TRUE(bar().tab(PassKind::pass2)->isChosen());

    // The engine stops with a prompt sent and some standard error.
    chat().writeStderrLine("Traceback: the model went away");
    // A turn is sent so the crashed engine leaves a last prompt to show.
    Running<TurnOutcome> turn(mentor->turns().send("Tighten the opening", std::nullopt));
    ASSERT_TRUE(spinUntil([&] { return chat().waiting("session/prompt") == 1; }));
    // The crash comes while the prompt waits; failing the prompt afterwards lets the turn end so
    // the test can wait for it.
    chat().crash();
    ASSERT_TRUE(spinUntil([&] { return pane->body() == Body::crash; }));
    chat().fail("session/prompt", "engine closed");
    turn.wait();
    EXPECT_TRUE(pane->sessionCaption()->isHidden());
    EXPECT_TRUE(pane->lastPromptLabel()->isVisible());
    EXPECT_EQ(pane->lastPromptLabel()->text(), "Last prompt: Tighten the opening");
    EXPECT_TRUE(pane->detailsToggle()->isVisible());
    EXPECT_TRUE(pane->detailsText()->isHidden()) << "details start collapsed";
    pane->detailsToggle()->click();
    EXPECT_FALSE(pane->detailsText()->isHidden());
    EXPECT_TRUE(pane->detailsText()->text().contains("Traceback: the model went away"));

    // Restart builds a new chat engine, hence a second transport; readiness waits for the session
    // replay to finish.
    pane->restartButton()->click();
    ASSERT_TRUE(spinUntil([&] { return pane->body() == Body::ready && !mentor->turns().replayingSessionID(); }));
    EXPECT_EQ(made.size(), 2u) << "one new chat engine";
    EXPECT_EQ(bar().kind(), PassKind::pass2) << "the same piece: the writer's Pass stays";
}

// A long last prompt fills the notice's two lines, the second cut with "…";
// the whole prompt is the tool tip.
TEST_F(MentorPaneTest, ALongLastPromptIsCutAtTheEndOfItsSecondLine)
{
    makeMentor();
    makePane();
    startMentor();
    const QString prompt = "Tighten the opening paragraph, then look at every sentence of the walk by the river "
                           "and say which ones repeat what the one before already said, and why they do";
    Running<TurnOutcome> turn(mentor->turns().send(prompt, std::nullopt));
    ASSERT_TRUE(spinUntil([&] { return chat().waiting("session/prompt") == 1; }));
    chat().crash();
    ASSERT_TRUE(spinUntil([&] { return pane->body() == Body::crash; }));
    chat().fail("session/prompt", "engine closed");
    turn.wait();
    drainPosted();

    const QLabel *shown = pane->lastPromptLabel();
    // The notice is cut into exactly two lines: the first is the start of "Last prompt: " and the
    // prompt, the second ends in the ellipsis U+2026.
    const QStringList lines = shown->text().split('\n');
    ASSERT_EQ(lines.size(), 2) << shown->text().toStdString();
    EXPECT_TRUE(lines[1].endsWith(QChar(0x2026))) << lines[1].toStdString();
    EXPECT_TRUE(("Last prompt: " + prompt).startsWith(lines[0]));
    EXPECT_EQ(shown->toolTip(), "Last prompt: " + prompt);
    // Both lines within the notice: nothing cut off at the bottom or the side.
    EXPECT_GE(shown->height(), 2 * shown->fontMetrics().lineSpacing());
    for (const QString &line : lines)
        EXPECT_LE(shown->fontMetrics().horizontalAdvance(line), shown->contentsRect().width());
    EXPECT_FALSE(testsupport::saveScreenshot(*pane, "mentor-pane-crash-long-prompt").isEmpty());
}

TEST_F(MentorPaneTest, OutsideATestRunTheStartTaskStartsTheEngineThenFollowsTheOpenPiece)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    makeMentor({{"s-swim-0001", "Swim", QString("Swim"), now}, {"s-walk-0001", "Walk", QString("Walk"), now}});
    int starts = 0;
    // Counts each run of the start task before handing over to the chat engine's own start.
    startEngine = [&]() -> QCoro::Task<void> {
        ++starts;
        return mentor->chatEngine().start();
    };
    const QByteArray marker = qgetenv(foundation::paths::kTestRunMarker);
    // Clearing the marker makes the start task behave as outside a test run and start the engine;
    // the marker is put back before any assertion, so a failed one cannot leave it cleared.
    qunsetenv(foundation::paths::kTestRunMarker);
    makePane();
    // Started on the newest session, then moved to the open piece's.
    const bool followed = spinUntil([&] {
        return mentor->turns().activeEntry() && mentor->turns().activeEntry()->sessionID == "s-walk-0001"
               && !mentor->turns().replayingSessionID();
    });
    // A new engine path reaches the mentor and restarts nothing.
    start->setBinaryPath(QStringLiteral("/opt/hermes/bin/hermes"));
    drainPosted();
    qputenv(foundation::paths::kTestRunMarker, marker);
    ASSERT_TRUE(followed);
    EXPECT_EQ(starts, 2) << "the start task ran again";
    EXPECT_EQ(mentor->chatEngine().binaryPath(), "/opt/hermes/bin/hermes");
    EXPECT_EQ(made.size(), 1u);
    EXPECT_EQ(mentor->chatEngine().phase(), MentorPhase::ready());
    // The first eight characters of "s-walk-0001" give "s-walk-0".
    EXPECT_EQ(pane->sessionCaption()->text(), "session s-walk-0");
}

TEST_F(MentorPaneTest, AFailedStartShowsItsMessageWithoutALastPrompt)
{
    makeMentor();
    // With no binary path the start fails before any prompt is sent, so there is no last prompt
    // and the details hold the start's message.
    mentor->chatEngine().setBinaryPath(std::nullopt);
    makePane(std::nullopt);
    QCoro::waitFor(mentor->chatEngine().start());
    ASSERT_EQ(pane->body(), Body::crash);
    EXPECT_FALSE(pane->lastPromptLabel()->isVisible());
    EXPECT_EQ(pane->detailsText()->text(), "no engine binary path available");
    // Restart acts only while crashed; here it fails the same way again.
    pane->restartButton()->click();
    drainPosted();
    EXPECT_EQ(pane->body(), Body::crash);
}

TEST_F(MentorPaneTest, TheNewSessionPromptOffersAButtonOnlyForAnOpenPieceAndAnIdleMentor)
{
    makeMentor();
    makePane();
    // No piece open (an outside file): the message says so, with no button.
    posts.piece().openExternalFile(QUrl::fromLocalFile(testsupport::writeFile(dir.filePath("loose.md"), "# Loose\n")));
    ASSERT_TRUE(spinUntil([&] { return !app::MentorStart::targetedPost(&posts); }));
    drainPosted();
    EXPECT_EQ(pane->followMessage()->text(),
              "The mentor pane follows the open piece — open one to see its session here.");
    EXPECT_TRUE(pane->newSessionButton()->isHidden());

    // Walk has no session: beside it the prompt shows, and the session the
    // start made stays active.
    posts.piece().selectPiece(walk.id);
    ASSERT_TRUE(spinUntil([&] { return app::MentorStart::targetedPost(&posts).has_value(); }));
    startMentor();
    // Walk has no roster entry, so following it finds no session and the start's own "Mentor"
    // session stays active.
    QCoro::waitFor(start->followOpenPiece());
    drainPosted();
    ASSERT_TRUE(mentor->turns().activeEntry());
    EXPECT_EQ(mentor->turns().activeEntry()->name, "Mentor");
    EXPECT_TRUE(pane->followMessage()->isVisible());
    EXPECT_FALSE(pane->transcript()->isVisible());
    EXPECT_EQ(pane->followMessage()->text(),
              "The mentor pane follows “Walk” — start one below, or from the Sessions pane.");
    EXPECT_TRUE(pane->sessionCaption()->isHidden());
    QPushButton *button = pane->newSessionButton();
    EXPECT_FALSE(button->isHidden());
    EXPECT_EQ(button->toolTip(), "Start a session on “Walk” — it hosts right here.");

    // While the mentor streams (a Pass), its transcript shows beside Walk.
    Running<bool> running(ended(posts.passes().runPass(PassKind::pass1, *mentor)));
    FakeTransport &pass = passAtPrompt();
    drainPosted();
    ASSERT_TRUE(mentor->turns().isStreaming());
    EXPECT_TRUE(pane->transcript()->isVisible());
    EXPECT_TRUE(pane->sessionCaption()->isHidden()) << "the pass transcript has no caption";
    // Beside another piece, the prompt, without its button while it streams.
    const Post lake = piece("# Lake\n\nStill.\n");
    // Lake is written mid-Pass and the rescan lists it before it is opened.
    QCoro::waitFor(posts.rescan());
    posts.piece().selectPiece(lake.id);
    ASSERT_TRUE(spinUntil([&] { return app::MentorStart::targetedPost(&posts)->id == lake.id; }));
    drainPosted();
    EXPECT_TRUE(pane->followMessage()->isVisible());
    EXPECT_FALSE(pane->newSessionButton()->isVisible());
    // Answering the prompt ends the Pass, which reports success, and the mentor stops streaming,
    // so the button may show again.
    pass.answer("session/prompt", json(R"({"stopReason":"end_turn"})"));
    EXPECT_TRUE(running.value());
    drainPosted();

    // The button makes a session of Lake, which shows.
    ASSERT_FALSE(pane->newSessionButton()->isHidden());
    // The button starts a session on the piece the pane follows, named "New Session" with Lake as
    // its piece title.
    pane->newSessionButton()->click();
    ASSERT_TRUE(spinUntil([&] { return pane->transcript()->isVisible(); }));
    EXPECT_EQ(mentor->turns().activeEntry()->name, "New Session");
    EXPECT_EQ(mentor->turns().activeEntry()->pieceTitle, "Lake");
}

TEST_F(MentorPaneTest, RunStartsAPassThatCancelStops)
{
    makeMentor();
    startMentor();
    makePane();
    ASSERT_EQ(pane->body(), Body::ready);
    // The bar starts on Pass 1, with Run enabled and Cancel hidden.
    EXPECT_EQ(bar().caption()->text(), "PASS 1 · FIRST DRAFT");
    EXPECT_TRUE(bar().cancelButton()->isHidden());
    ASSERT_TRUE(bar().runButton()->isEnabled());
    EXPECT_EQ(bar().runButton()->text(), "Run Pass 1");

    bar().runButton()->click();
    // Run hands the Pass to the posts model; the wait ends once Pass 1 is the running one.
    ASSERT_TRUE(spinUntil([&] { return posts.passes().runningPass() == PassKind::pass1; }));
    drainPosted();
    EXPECT_FALSE(bar().cancelButton()->isHidden());
    EXPECT_TRUE(bar().runButton()->isHidden());
    EXPECT_TRUE(bar().blindReadButton()->isHidden());
    // Whatever Pass is chosen, only Cancel shows.
    bar().setKind(PassKind::pass2);
    EXPECT_TRUE(bar().runButton()->isHidden());

    FakeTransport &pass = passAtPrompt();
    drainPosted();
    EXPECT_FALSE(testsupport::saveScreenshot(*pane, "mentor-pane-pass-running").isEmpty());
    bar().cancelButton()->click();
    // Counts session/cancel notifications sent to the Pass engine's transport.
    const auto cancels = [&] {
        return std::count_if(pass.notified.begin(), pass.notified.end(),
                             [](const FakeTransport::Request &r) { return r.method == "session/cancel"; });
    };
    EXPECT_EQ(cancels(), 1);
    // The engine answers the prompt as cancelled, which ends the running Pass.
    pass.answer("session/prompt", json(R"({"stopReason":"cancelled"})"));
    ASSERT_TRUE(spinUntil([&] { return !posts.passes().runningPass(); }));
    drainPosted();
    EXPECT_TRUE(bar().cancelButton()->isHidden());
    EXPECT_FALSE(bar().runButton()->isHidden());
    // A click after the run has ended sends nothing.
    bar().cancel();
    EXPECT_EQ(cancels(), 1);
}

TEST_F(MentorPaneTest, BlindReadIsBlockedForEachReasonInOrder)
{
    makeMentor();
    makePane();
    startMentor();
    // No snapshot comes first, also while streaming.
    EXPECT_FALSE(bar().blindReadButton()->isEnabled());
    EXPECT_EQ(bar().blindReadButton()->toolTip(), "Needs a pass snapshot — run Pass 1 first.");

    // A Pass writes the snapshot; mid-turn the engine can't take the turn.
    Running<bool> running(ended(posts.passes().runPass(PassKind::pass1, *mentor)));
    FakeTransport &pass = passAtPrompt();
    // The Pass writes the snapshot when it starts, before its prompt is answered, so the next
    // reason in order, the busy engine, now shows.
    ASSERT_TRUE(spinUntil([&] { return posts.cards().openPieceHasSnapshot(); }));
    drainPosted();
    ASSERT_TRUE(mentor->turns().isStreaming());
    EXPECT_EQ(bar().barState().hasSnapshot, true);
    EXPECT_EQ(bar().blindReadButton()->toolTip(), "The mentor engine can't take the turn right now.");
    EXPECT_FALSE(bar().blindReadButton()->isEnabled());
    pass.answer("session/prompt", json(R"({"stopReason":"end_turn"})"));
    EXPECT_TRUE(running.value());
    drainPosted();
    EXPECT_TRUE(bar().blindReadButton()->isEnabled());
    EXPECT_EQ(bar().blindReadButton()->toolTip(),
              "Judge the current document against the Pass-start snapshot — advisory only, nothing is recorded.");

    // An outside file is no open piece.
    posts.piece().openExternalFile(QUrl::fromLocalFile(testsupport::writeFile(dir.filePath("loose.md"), "# Loose\n")));
    // The outside file leaves the bar with no open session; refresh redraws it with the reasons
    // for a missing post.
    ASSERT_TRUE(spinUntil([&] { return !bar().openSession(); }));
    bar().refresh();
    EXPECT_EQ(bar().blindReadButton()->toolTip(), "Open a post to run a Blind Read.");
    EXPECT_FALSE(bar().runButton()->isEnabled());
    EXPECT_EQ(bar().runButton()->toolTip(), "");
    EXPECT_EQ(bar().estimate()->text(), "Open a post to run a pass.");
}

TEST_F(MentorPaneTest, TheMissingKeyNoticeBelongsToThePassThatLacksIt)
{
    makeMentor();
    // Pass 1 on Anthropic with a key, Pass 2 on z.ai without one.
    mentor->setPassReadinessWriter(halfKeyedSettings());
    makePane();
    startMentor();
    // The pane's start refreshed the readiness, also in a test run.
    ASSERT_TRUE(
        spinUntil([&] { return mentor->readiness(PassKind::pass2).which() == PassReadiness::Case::missingKey; }));
    drainPosted();
    // Pass 1 is the chosen tab and has its key, so no notice shows and Run is enabled.
    EXPECT_TRUE(bar().missingKeyNotice()->isHidden());
    EXPECT_TRUE(bar().runButton()->isEnabled());

    // Choosing Pass 2 shows the notice naming z.ai and disables Run.
    bar().tab(PassKind::pass2)->click();
    EXPECT_FALSE(bar().missingKeyNotice()->isHidden());
    EXPECT_EQ(bar().missingKeyText()->text(), "Missing z.ai key —");
    EXPECT_FALSE(testsupport::saveScreenshot(*pane, "mentor-pane-missing-key").isEmpty());
    EXPECT_FALSE(bar().runButton()->isEnabled());
    EXPECT_EQ(bar().runButton()->toolTip(), "Pass 2 needs a z.ai API key — add it in Settings → Provider Keys.");
    // The notice's button calls the pane's onOpenSettings callback once.
    bar().openSettingsButton()->click();
    EXPECT_EQ(settingsOpened, 1);
}

// On a first launch the profiles are still being made while the pane reads
// the readiness: it is read again when the provisioning ends.
TEST_F(MentorPaneTest, TheReadinessIsReadAgainWhenProvisioningEnds)
{
    makeMentor();
    // No profiles until provisioning makes them, then both on Anthropic
    // without a key.
    auto settings = std::make_shared<testsupport::ReadSettings>();
    bool provisioned = false;
    settings->model =
        [&provisioned](profiles::ProfileSurface) -> std::optional<profiles::SettingsWriting::StoredModel> {
        if (!provisioned)
            return std::nullopt;
        const profiles::ModelProvider provider = profiles::ModelProvider::anthropic;
        return profiles::SettingsWriting::StoredModel{{provider, provider.defaultModel(), std::nullopt}, std::nullopt};
    };
    mentor->setPassReadinessWriter(settings);
    profiles::ProvisioningModel provisioningModel;
    provisioning = &provisioningModel;
    makePane();
    startMentor();
    // Waits for at least two reads of the settings before checking that readiness is still
    // unknown.
    ASSERT_TRUE(spinUntil([&] { return settings->reads >= 2; }));
    drainPosted();
    EXPECT_EQ(mentor->readiness(PassKind::pass1).which(), PassReadiness::Case::unknown);
    EXPECT_TRUE(bar().missingKeyNotice()->isHidden());

    // A run that makes the profiles (the payload is empty: it ends at once).
    provisioned = true;
    QTemporaryDir payload;
    // The payload paths are empty, so the run ends at once; the task is kept and awaited at the
    // end so it finishes within the test.
    QCoro::Task<void> running =
        provisioningModel.run(std::nullopt, payload.path() + "/profiles", payload.path(), payload.path() + "/master");
    ASSERT_TRUE(spinUntil([&] { return !provisioningModel.running(); }));
    // The end of provisioning makes the pane read readiness again, which now finds the Anthropic
    // model and no key.
    ASSERT_TRUE(
        spinUntil([&] { return mentor->readiness(PassKind::pass1).which() == PassReadiness::Case::missingKey; }));
    drainPosted();
    EXPECT_FALSE(bar().missingKeyNotice()->isHidden());
    EXPECT_EQ(bar().missingKeyText()->text(), "Missing Anthropic key —");
    EXPECT_FALSE(bar().runButton()->isEnabled());
    QCoro::waitFor(std::move(running));
}

TEST_F(MentorPaneTest, TheEstimateFollowsTheTextAndTheResearchFolder)
{
    makeMentor();
    startMentor();
    makePane();
    // The estimate counts the instruction's and the text's graphemes and divides by four rounding
    // up: 8000 graphemes alone give (8000 + 3) / 4 = 2000, and the instruction adds to that.
    const auto expected = [&](bool research) {
        const QString instruction = PassBarRules::instructionFor(PassKind::pass1, {folder(walk), research});
        const qsizetype n = foundation::text::graphemeCount(instruction + posts.piece().session()->text());
        return "Critiques paragraph level and up · ~" + QLocale().toString((n + 3) / 4) + " tokens";
    };
    EXPECT_EQ(bar().estimate()->text(), expected(false));

    // Typing updates it at the next turn of the event loop.
    posts.piece().session()->textDidChange(QString(8000, 'w'));
    EXPECT_TRUE(spinUntil([&] { return bar().estimate()->text() == expected(false); }));
    // The comma in "~2,1" comes from the English locale set in SetUp.
    EXPECT_TRUE(bar().estimate()->text().contains("~2,1")) << bar().estimate()->text().toStdString();

    // Keys handed over by change, joining marks and line ends among them:
    // the estimate follows each, and the bar keeps no share of the text,
    // which the session edits in place rather than copying it whole.
    model::EditorSession *session = posts.piece().session();
    // Each edit gives a position, a count of characters removed and the text inserted: a combining
    // acute after "e", a carriage return replacing three characters, a pair of regional
    // indicators, a deletion and an insertion.
    const struct {
        qsizetype at;
        qsizetype removed;
        QString inserted;
    } keys[] = {{4000, 0, "\n"},
                {4001, 0, "e"},
                {4002, 0, QString::fromUtf8("\u0301")},
                {3999, 3, "\r"},
                {0, 0, QString::fromUtf8("\U0001F1E9\U0001F1EA")},
                {4, 1, ""},
                {10, 0, "word "}};
    for (const auto &key : keys) {
        // The edit is applied against the current revision, as an incremental change rather than
        // the whole text.
        ASSERT_TRUE(session->textDidChange(session->textRevision(), key.at, key.removed, key.inserted));
        EXPECT_TRUE(spinUntil([&] { return bar().estimate()->text() == expected(false); }))
            << key.at << " " << bar().estimate()->text().toStdString();
        // The session's text has no other holder, so the bar has kept no copy of it.
        EXPECT_TRUE(session->text().isDetached()) << key.at;
    }

    // The research folder is looked for afresh on each redraw: here as the
    // mentor's turn starts, and as it ends.
    QDir().mkpath(folder(walk) + "/research");
    Running<TurnOutcome> turn(mentor->turns().send("Hello", std::nullopt));
    EXPECT_TRUE(spinUntil([&] { return bar().estimate()->text() == expected(true); }));
    // Removed while the turn still streams, so the redraw at the turn's end finds no folder.
    QDir(folder(walk) + "/research").removeRecursively();
    ASSERT_TRUE(spinUntil([&] { return chat().waiting("session/prompt") == 1; }));
    chat().answer("session/prompt", json(R"({"stopReason":"end_turn"})"));
    turn.wait();
    EXPECT_TRUE(spinUntil([&] { return bar().estimate()->text() == expected(false); }));

    // Out of sight the bar makes no estimate at each key; shown again, it
    // has caught up with every key.
    pane->hide();
    // While hidden, edits leave the estimate as it was, even after posted events run.
    const QString beforeHiding = bar().estimate()->text();
    for (const QString &typed : {QString(400, 'x'), QString("more words ")})
        ASSERT_TRUE(session->textDidChange(session->textRevision(), 0, 0, typed));
    drainPosted();
    EXPECT_EQ(bar().estimate()->text(), beforeHiding);
    pane->show();
    EXPECT_TRUE(spinUntil([&] { return bar().estimate()->text() == expected(false); }))
        << bar().estimate()->text().toStdString();
    // The shown estimate differs from the one before hiding, so the catch-up redraw did happen.
    EXPECT_NE(bar().estimate()->text(), beforeHiding);
}

TEST_F(MentorPaneTest, TheFixCardsButtonCountsEveryCardAndOpensTheWindow)
{
    makeMentor();
    startMentor();
    makePane();
    EXPECT_TRUE(pane->fixCardsButton()->isHidden()) << "no cards, no button";

    QList<FixCardStore::Input> inputs;
    // Three Filler cards, each anchored on a word from Walk's text.
    for (const char *quote : {"We", "walked", "far"}) {
        FixCardStore::Input input;
        input.pattern = "Filler";
        input.problem = "Says nothing.";
        input.fix = "x";
        input.anchor.quote = quote;
        inputs << input;
    }
    const QList<FixCardStore::CardFile> files = FixCardStore::write(folder(walk), inputs);
    ASSERT_TRUE(spinUntil([&] { return posts.cards().openPieceCards().size() == 3; }));
    // Two cards are closed, as done and as skipped, leaving one open; the button still counts all
    // three.
    posts.cards().closeCard(files[0].card, Card::Status::done);
    posts.cards().closeCard(files[1].card, Card::Status::skipped);
    ASSERT_TRUE(spinUntil([&] {
        return std::count_if(posts.cards().openPieceCards().begin(), posts.cards().openPieceCards().end(),
                             [](const Card &c) { return c.status == Card::Status::open; })
               == 1;
    }));
    drainPosted();
    EXPECT_FALSE(pane->fixCardsButton()->isHidden());
    EXPECT_EQ(pane->fixCardsButton()->text(), "Fix Cards · 3");
    pane->fixCardsButton()->click();
    EXPECT_EQ(fixCardsOpened, 1);
}

TEST_F(MentorPaneTest, TheDebugRowsChoiceIsStoredAndOffByDefault)
{
    auto settings = foundation::paths::settingsStore();
    // The stored key is removed first so the default reads off; the same key is the
    // "mentorDebugRows" value read back below.
    settings->remove(MentorPaneView::debugRowsKey);
    EXPECT_FALSE(MentorPaneView::debugRows());
    MentorPaneView::setDebugRows(true);
    EXPECT_TRUE(foundation::paths::settingsStore()->value("mentorDebugRows").toBool());
    MentorPaneView::setDebugRows(false);
    EXPECT_FALSE(MentorPaneView::debugRows());
}
