// The configuration rail against the stand-in engine: the order of writes,
// the refusal of a leading hyphen, what counts as a confirmation, excerpts and
// time-outs.
#include "profiles/hermesconfigrail.h"

#include "standinprofiles.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <optional>

namespace HermesConfigRail = profiles::HermesConfigRail;
using HermesConfigRail::Failure;
using HermesConfigRail::Write;
using testsupport::FakeHermesScenario;
using testsupport::standInConfig;
using testsupport::standInRuns;

namespace {

// SetUp resets this profile before each case, and it appears both after -p in every expected
// command line and in each Failure's message.
const QString kProfile = QStringLiteral("pennora-pass1");

// Builds the argument list one run of the engine is expected to get; for example,
// configLine({"unset", "model.provider"}) gives -p, kProfile, config, unset, model.provider.
QStringList configLine(const QStringList &rest)
{
    return QStringList{"-p", kProfile, "config"} + rest;
}

class ConfigRail : public ::testing::Test {
protected:
    // Tests that loop over cases call SetUp again for each case, so each case starts from a fresh
    // profile.
    void SetUp() override { testsupport::resetStandInProfiles({kProfile}); }

    // Applies writes with a stand-in that plays faults; answers the failure
    // thrown, none when all took.
    std::optional<Failure> apply(const QList<Write> &writes, const QJsonArray &faults = {},
                                 std::chrono::milliseconds timeout = std::chrono::seconds(30))
    {
        // The scenario is rebuilt on every call, so faults and recorded runs belong to this apply
        // alone; the tests below give each fault an args list holding the command line it targets.
        fake.emplace(QJsonObject{{"faults", faults}});
        // Failure is thrown by value and returned here so tests can compare it with EXPECT_EQ; an
        // exception of any other type escapes and fails the test.
        try {
            HermesConfigRail::apply(writes, kProfile, testsupport::fakeHermesBinary(), timeout);
        } catch (const Failure &failure) {
            return failure;
        }
        return std::nullopt;
    }

    // Dereferences fake, so it may only be called after apply has run in this test.
    QList<QStringList> runs() const { return standInRuns(*fake); }

    std::optional<FakeHermesScenario> fake;
};

// Every set of model.provider moves to the front, keeping the order among such sets, while unsets
// of the provider and all other writes keep their order after them; the config column is the
// profile's state afterwards.
TEST_F(ConfigRail, SetsOfTheProviderRunFirstAndEverythingElseKeepsItsPlace)
{
    const struct {
        const char *name;
        QList<Write> writes;
        QList<QStringList> expected;
        QJsonObject config;
    } cases[] = {
        {"model before provider",
         {Write::set("model.default", "glm-5.3"), Write::set("model.provider", "zai")},
         {configLine({"set", "model.provider", "zai"}), configLine({"set", "model.default", "glm-5.3"})},
         {{"model.provider", "zai"}, {"model.default", "glm-5.3"}}},
        {"an unset of the provider keeps its place",
         {Write::unset("model.provider"), Write::set("model.default", "m")},
         {configLine({"unset", "model.provider"}), configLine({"set", "model.default", "m"})},
         {{"model.default", "m"}}},
        {"two provider sets, in their order",
         {Write::set("model.default", "m"), Write::set("model.provider", "anthropic"),
          Write::unset("model.reasoning_effort"), Write::set("model.provider", "nous")},
         {configLine({"set", "model.provider", "anthropic"}), configLine({"set", "model.provider", "nous"}),
          configLine({"set", "model.default", "m"}), configLine({"unset", "model.reasoning_effort"})},
         {{"model.provider", "nous"}, {"model.default", "m"}}},
        {"nothing to write", {}, {}, {}},
    };
    for (const auto &c : cases) {
        SetUp();
        EXPECT_FALSE(apply(c.writes)) << c.name;
        EXPECT_EQ(runs(), c.expected) << c.name;
        EXPECT_EQ(testsupport::compactJson(standInConfig(kProfile)), testsupport::compactJson(c.config)) << c.name;
    }
}

// The refusal happens without running the engine, since runs() holds only the provider line;
// writes before it stay written and later ones never run.
TEST_F(ConfigRail, ALeadingHyphenStopsTheBatchAfterTheEarlierWrites)
{
    const std::optional<Failure> failure =
        apply({Write::set("model.provider", "zai"), Write::set("model.default", "-glm"),
               Write::set("model.reasoning_effort", "high")});
    ASSERT_TRUE(failure);
    // The message reads "couldn't <verb> <key> on <profile>: <excerpt>", as the next line spells
    // out.
    EXPECT_EQ(*failure, Failure("set", "model.default", kProfile, "value starts with '-' — not written"));
    EXPECT_EQ(failure->message(), "couldn't set model.default on pennora-pass1: value starts with '-' — not written");
    // The provider stays written; neither the refused value nor the effort ran.
    EXPECT_EQ(runs(), QList<QStringList>{configLine({"set", "model.provider", "zai"})});
    EXPECT_EQ(testsupport::compactJson(standInConfig(kProfile)), testsupport::compactJson({{"model.provider", "zai"}}));

    // A later batch on the same profile still works, and a value that does not start with a hyphen
    // is accepted.
    EXPECT_FALSE(apply({Write::set("model.default", "glm-5.3-air")}));
    EXPECT_EQ(standInConfig(kProfile).value("model.default"), "glm-5.3-air");
}

// A set takes only with status 0 and its own key's confirmation on standard output; an unset takes
// with its confirmation or a "Config key not set" line for exactly its key, even with a failing
// status such as exit 3.
TEST_F(ConfigRail, AWriteTakesOnlyWithItsConfirmation)
{
    const QString unsetKey = QStringLiteral("model.reasoning_effort");
    const struct {
        const char *name;
        Write write;
        QJsonObject fault;              // the command line is added
        std::optional<QString> excerpt; // the failure's, none when the write took
    } cases[] = {
        {"a warning line before the confirmation",
         Write::set("model.default", "m"),
         {{"warning", "warning: model m is not in the cache\n"}},
         std::nullopt},
        {"a confirmation with a failing status",
         Write::set("model.default", "m"),
         {{"exit", 1}},
         QStringLiteral("✓ Set model.default = m")},
        {"status 0 without a confirmation",
         Write::set("model.default", "m"),
         {{"stdout", "  done\n"}},
         QStringLiteral("done")},
        {"the confirmation only on standard error",
         Write::set("model.default", "m"),
         {{"stdout", ""}, {"stderr", "✓ Set model.default = m\n"}},
         QStringLiteral("✓ Set model.default = m")},
        {"the confirmation of another key",
         Write::set("model.default", "m"),
         {{"stdout", "✓ Set model.provider = m\n"}},
         QStringLiteral("✓ Set model.provider = m")},
        {"a key the engine does not know",
         Write::set("model.extra_body.max_tokens", "24000"),
         {},
         QStringLiteral("Unknown config key: model.extra_body.max_tokens (use --force to set it anyway)")},
        {"the same key forced", Write::set("model.extra_body.max_tokens", "24000", true), {}, std::nullopt},
        {"an unset of a key that is not set", Write::unset(unsetKey), {}, std::nullopt},
        {"not set, said on standard output with status 0",
         Write::unset(unsetKey),
         {{"stdout", "Config key not set: model.reasoning_effort\n"}, {"stderr", ""}, {"exit", 0}},
         std::nullopt},
        {"an unset confirmed with a failing status", Write::unset("model.provider"), {{"exit", 3}}, std::nullopt},
        {"an unset with neither text",
         Write::unset(unsetKey),
         {{"stderr", "config is locked\n"}},
         QStringLiteral("config is locked")},
        {"not set, but for another key",
         Write::unset(unsetKey),
         {{"stderr", "Config key not set: model.reasoning\n"}},
         QStringLiteral("Config key not set: model.reasoning")},
    };
    for (const auto &c : cases) {
        SetUp();
        testsupport::setStandInConfig(kProfile, {{"model.provider", "zai"}});
        // The expected line is rebuilt from the write, with --force appended last only for forced
        // sets.
        const QStringList line = c.write.kind == Write::Kind::set
                                     ? configLine({"set", c.write.key, c.write.value})
                                           + (c.write.force ? QStringList{"--force"} : QStringList())
                                     : configLine({"unset", c.write.key});
        QJsonObject fault = c.fault;
        fault.insert("args", QJsonArray::fromStringList(line));
        const std::optional<Failure> failure = apply({c.write}, QJsonArray{fault});
        // Each case applies one write, so runs() must hold exactly that line whether the write
        // took or failed.
        EXPECT_EQ(runs(), QList<QStringList>{line}) << c.name;
        if (!c.excerpt) {
            // Streamed operands are evaluated only when the check fails, so message() is only
            // called when failure holds a value.
            EXPECT_FALSE(failure) << c.name << ": " << failure->message().toStdString();
            continue;
        }
        ASSERT_TRUE(failure) << c.name;
        const QString verb = c.write.kind == Write::Kind::set ? "set" : "unset";
        EXPECT_EQ(*failure, Failure(verb, c.write.key, kProfile, *c.excerpt)) << c.name;
    }
}

// Each cluster is e plus a combining accent, two code units; a 500-code-unit cut would keep only
// 250 clusters, so expecting 500 clusters shows the limit counts characters, and the leading
// newline and space are trimmed first.
TEST_F(ConfigRail, AFailureQuotesAtMost500CharactersOfTheOutput)
{
    // 600 clusters of two code units each: the cut is by characters.
    const QString cluster = QStringLiteral("e\u0301");
    const QString longOutput = cluster.repeated(600);
    const std::optional<Failure> failure =
        apply({Write::set("model.default", "m")},
              QJsonArray{QJsonObject{{"args", QJsonArray::fromStringList(configLine({"set", "model.default", "m"}))},
                                     {"stdout", "\n " + longOutput + "\n"},
                                     {"exit", 1}}});
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->excerpt(), cluster.repeated(500));
}

// Standard output is chosen unless it is empty before trimming: in the second row, output that is
// only blanks still wins and trims to nothing, while the third row's empty output falls to
// standard error.
TEST(ConfigRailExcerpt, StandardOutputUnlessEmptyThenTrimmedAndCut)
{
    const QString x600 = QString(600, u'x');
    const struct {
        QString out, err, expected;
    } cases[] = {
        {x600, "err", QString(500, u'x')},
        {"  \n", "the error", ""},
        {"", "\n  the error \n", "the error"},
        {"", "", ""},
        {"\tout\n", "err", "out"},
        {"👩‍👩‍👧" + QString(499, u'y') + "z", "", "👩‍👩‍👧" + QString(499, u'y')},
    };
    for (const auto &c : cases)
        EXPECT_EQ(HermesConfigRail::excerpt(c.out, c.err), c.expected) << c.out.left(20).toStdString();
}

TEST_F(ConfigRail, AnEngineThatCannotRunFailsWithAnEmptyExcerpt)
{
    try {
        // The binary path does not exist, so apply throws on the first write with nothing to
        // quote: the excerpt is empty and the message ends with ": ".
        HermesConfigRail::apply({Write::set("model.default", "m"), Write::unset("model.base_url")}, kProfile,
                                testsupport::tempHome() + "/no-such-hermes", std::chrono::seconds(30));
        FAIL() << "no failure";
    } catch (const Failure &failure) {
        EXPECT_EQ(failure, Failure("set", "model.default", kProfile, ""));
        EXPECT_EQ(failure.message(), "couldn't set model.default on pennora-pass1: ");
    }
}

// The deadline is seconds times 1000 plus 500 ms, while the unset sleeps 60000 ms; the excerpt
// drops the half second, so a 1500 ms deadline reads "timed out after 1 s".
TEST_F(ConfigRail, AHungEngineFailsWithTheTimeOutInWholeSeconds)
{
    // A loaded machine may not start the stand-in before a short deadline:
    // such a run shows nothing and is tried again with a longer one.
    for (const int seconds : {1, 3, 7, 16}) {
        SCOPED_TRACE(seconds);
        const std::optional<Failure> failure =
            apply({Write::unset("model.base_url"), Write::set("model.default", "m")},
                  QJsonArray{QJsonObject{{"args", QJsonArray::fromStringList(configLine({"unset", "model.base_url"}))},
                                         {"sleepMs", 60000}}},
                  std::chrono::milliseconds(seconds * 1000 + 500));
        // An empty runs() means the engine never recorded its run before the deadline; that
        // attempt is skipped unless it is the last one, at 16 s, which must yield the failure.
        if (runs().isEmpty() && seconds != 16)
            continue;
        ASSERT_TRUE(failure);
        EXPECT_EQ(*failure,
                  Failure("unset", "model.base_url", kProfile, QStringLiteral("timed out after %1 s").arg(seconds)));
        // Only the unset ran: the time-out ends the batch before the set of model.default.
        EXPECT_EQ(runs().size(), 1);
        break;
    }
}

} // namespace
