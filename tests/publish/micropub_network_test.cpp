// The Micropub client over TLS against the blog service's stand-in on
// 127.0.0.1: what goes on the wire, every kind of answer the service can
// give, broken transfers, and a redirect that must not carry the token.
#include "profiles/networkmanager.h"
#include "publish/apptoken.h"
#include "publish/micropub.h"

#include "fakeblogservice.h"
#include "testutil.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace Micropub = publish::Micropub;
using Micropub::Outcome;
using testsupport::FakeBlogService;
using testsupport::LoopbackHttpServer;
using Route = FakeBlogService::Route;

namespace publish::Micropub {
// Googletest finds this PrintTo by argument-dependent lookup in Outcome's namespace, so a failed
// EXPECT_EQ on two outcomes prints each one's description.
void PrintTo(const Outcome &outcome, std::ostream *os)
{
    *os << outcome.description().toStdString();
}
} // namespace publish::Micropub

namespace {

// Long enough for a loaded machine; the stalls use the short one.
const int kTimeoutMs = 10'000;
// Used only by the stall row, whose check is on the message's start because a time-out this short
// may fire before or after the request has gone out.
const int kShortTimeoutMs = 300;
// Long enough for the answer's head to come in first on a loaded machine.
const int kTrickleTimeoutMs = 3'000;
// A stall after the request went out.
const int kLostTimeoutMs = 2'000;

// Each test gets its own service; client, draft and publish each build a fresh Client on that
// service's endpoint that trusts its certificate alone.
class MicropubNetwork : public ::testing::Test {
protected:
    // Qt's network thread leaks the connections it still holds when the
    // process ends right after they broke; every test lets it close them.
    void TearDown() override { forgetConnections(); }

    // The connection cache is cleared only when the application object has a QNetworkAccessManager
    // among its children; drainPosted runs either way.
    static void forgetConnections()
    {
        if (auto *manager = QCoreApplication::instance()->findChild<QNetworkAccessManager *>())
            manager->clearConnectionCache();
        testsupport::drainPosted();
    }

    // The certificate list is what lets TLS to the local service succeed:
    // OnlyTheInjectedCertificateIsTrusted shows an empty list failing before any request arrives.
    Micropub::Client client(int timeoutMs = kTimeoutMs) const
    {
        return Micropub::Client({service.endpoint(), {FakeBlogService::certificate()}, timeoutMs});
    }

    // The token is a parameter so tests can pass wrong or malformed ones; waitFor blocks until the
    // coroutine's Outcome is ready, keeping each test linear.
    Outcome draft(const QString &token = u"token"_qs, int timeoutMs = kTimeoutMs) const
    {
        const Micropub::Client sender = client(timeoutMs);
        // The second argument of send is true for a create and false for a publish, as in publish
        // below.
        return QCoro::waitFor(sender.send(sender.createDraftRequest(u"Title"_qs, u"Text"_qs, token), true));
    }

    Outcome publish(const QString &url) const
    {
        const Micropub::Client sender = client();
        return QCoro::waitFor(sender.send(sender.publishRequest(url, u"token"_qs), false));
    }

    FakeBlogService service;
};

// The refusal perform() throws; empty when it sent the request.
QCoro::Task<QString> refusalOf(Micropub::Client sender, Micropub::Request request)
{
    // Only RefusedRequest is caught; any other exception leaves the task and fails the test at
    // waitFor, so an empty result means the client sent the request.
    try {
        QCoro::Task<Micropub::Response> performing = sender.perform(std::move(request));
        co_await performing;
    } catch (const Micropub::RefusedRequest &refusal) {
        co_return refusal.message();
    }
    co_return QString();
}

// Invalid JSON gives a null document whose object() is empty; comparing parsed objects checks
// content whatever the key order, and the tests also compare the bytes.
QJsonObject parsed(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}

// A 201 whose Location header carries the post's address; the body defaults to empty, as in the
// relative Location row.
LoopbackHttpServer::Reply created(const QByteArray &location, const QByteArray &body = {})
{
    return LoopbackHttpServer::answer(201, body, {{"Location", location}});
}

TEST_F(MicropubNetwork, DraftsAndPublishesWithExactlyTheRequestsBuilt)
{
    // Only scheme, host and port remain, so the expected URLs are built from the port the service
    // actually listens on.
    const QString base = service.endpoint().adjusted(QUrl::RemovePath).toString();
    const Outcome drafted = draft();
    // The first draft on a fresh service sits at /posts/1 with its preview at /preview/1, both
    // resolved against the endpoint's base.
    ASSERT_EQ(drafted, Outcome::drafted(base + u"/posts/1"_qs, base + u"/preview/1"_qs));
    EXPECT_EQ(publish(drafted.url), Outcome::published());
    EXPECT_EQ(service.published(), QList<QString>{drafted.url});

    // Exactly two requests, one create and one publish: nothing was sent again.
    ASSERT_EQ(service.received().size(), 2);
    const Micropub::Client built = client();
    // Rebuilt from the same inputs, so each received request can be checked against what
    // createDraftRequest and publishRequest produce; the body is an optional and is dereferenced
    // below.
    const Micropub::Request requests[] = {built.createDraftRequest(u"Title"_qs, u"Text"_qs, u"token"_qs),
                                          built.publishRequest(drafted.url, u"token"_qs)};
    for (int i = 0; i < 2; ++i) {
        const LoopbackHttpServer::Received &received = service.received()[i];
        // The raw request begins with the request line and ends with the blank line and then the
        // body, so no bytes trail after the body.
        EXPECT_TRUE(received.raw.startsWith("POST /micropub HTTP/1.1\r\n")) << received.raw.toStdString();
        EXPECT_TRUE(received.raw.endsWith("\r\n\r\n" + received.body));
        EXPECT_EQ(received.header("Authorization"), "Bearer token");
        EXPECT_EQ(received.header("Content-Type"), "application/json");
        // Content-Length must match the built body's byte count exactly.
        EXPECT_EQ(received.header("Content-Length"), QByteArray::number(requests[i].body->size()));
        EXPECT_EQ(parsed(received.body), parsed(*requests[i].body));
        EXPECT_EQ(received.body, *requests[i].body);
        // The token is in its one header and nowhere else.
        EXPECT_EQ(received.raw.count("token"), 1) << received.raw.toStdString();
    }
    // The draft's JSON carries the title as name, the text as content and a post-status of draft.
    EXPECT_EQ(
        parsed(service.received()[0].body),
        parsed(R"({"type":["h-entry"],"properties":{"name":["Title"],"content":["Text"],"post-status":["draft"]}})"));
}

// Every row injects one reply on the create route and checks that draft() turns it into the
// matching Outcome.
TEST_F(MicropubNetwork, EveryKindOfAnswerBecomesItsOutcome)
{
    const QString base = service.endpoint().adjusted(QUrl::RemovePath).toString();
    const QString noURL = QString::fromUtf8(Micropub::kNoTrustworthyURL);
    const QByteArray goodBody = R"({"url":")" + base.toUtf8() + R"(/posts/5","preview":"https://p.example/5"})";
    const QString lost = QString::fromUtf8(Micropub::kAnswerLost);
    // Rows that leave out timeoutMs and prefix take kTimeoutMs and false. The rows show the rules:
    // a 202 takes its URL from the body; a Location that is http or holds a line break or fold
    // yields noURL even when the body is good; a relative Location resolves against the base.
    const struct {
        const char *name;
        LoopbackHttpServer::Reply reply;
        Outcome expected;
        int timeoutMs = kTimeoutMs;
        // The expected message begins the outcome's.
        bool prefix = false;
    } cases[] = {
        {"401 with a Bearer challenge",
         LoopbackHttpServer::answer(401, R"({"error":"invalid_token"})",
                                    {{"WWW-Authenticate", R"(Bearer realm="micropub", error="invalid_token")"}}),
         Outcome::authFailed(u"invalid_token"_qs)},
        {"403 that is not JSON", LoopbackHttpServer::answer(403, "<h1>Forbidden</h1>"),
         Outcome::authFailed(u"HTTP 403"_qs)},
        {"400 with both texts",
         LoopbackHttpServer::answer(400, R"({"error":"invalid_request","error_description":"Title too long."})"),
         Outcome::requestFailed(400, u"Title too long."_qs)},
        {"500 empty", LoopbackHttpServer::answer(500, {}), Outcome::requestFailed(500, u"HTTP 500"_qs)},
        {"202 with the url and preview in the body", LoopbackHttpServer::answer(202, goodBody),
         Outcome::drafted(base + u"/posts/5"_qs, u"https://p.example/5"_qs)},
        {"201 with an http Location and a good body", created("http://127.0.0.1/posts/5", goodBody),
         Outcome::requestFailed(201, noURL)},
        {"201 with a relative Location", created("/posts/6"), Outcome::drafted(base + u"/posts/6"_qs, std::nullopt)},
        {"201 with a line break in its Location",
         LoopbackHttpServer::raw("HTTP/1.1 201 Created\r\nLocation: https://127.0.0.1/a\rSet-Cookie: b\r\n"
                                 "Content-Length: 0\r\nConnection: close\r\n\r\n"),
         Outcome::requestFailed(201, noURL)},
        {"201 with a Location folded over two lines",
         LoopbackHttpServer::raw("HTTP/1.1 201 Created\r\nLocation: https://127.0.0.1/a\r\n b\r\n"
                                 "Content-Length: 0\r\nConnection: close\r\n\r\n"),
         Outcome::requestFailed(201, noURL)},
        {"200 whose body is not JSON", LoopbackHttpServer::answer(200, "created"), Outcome::requestFailed(200, noURL)},
        {"a reset", LoopbackHttpServer::reset(), Outcome::unreachable(u""_qs)},
        {"closed without a word", LoopbackHttpServer::closeAtOnce(), Outcome::unreachable(u""_qs)},
        {"not HTTP", LoopbackHttpServer::raw("SSH-2.0-OpenSSH_9.2\r\n"), Outcome::unreachable(u""_qs)},
        {"a body cut short", LoopbackHttpServer::raw("HTTP/1.1 202 Accepted\r\nContent-Length: 100\r\n\r\n{"),
         Outcome::unreachable(u""_qs)},
        // An answer came, so the create went out: the post may be there.
        {"an answer past the cap", LoopbackHttpServer::answer(202, QByteArray(Micropub::kBodyCap + 1, ' ')),
         Outcome::unreachable(QString::fromUtf8(Micropub::kAnswerTooLarge) + u' ' + lost)},
        // Whether the create went out before so short a time-out depends on
        // the machine's load.
        {"a stall past the time-out", LoopbackHttpServer::stall(),
         Outcome::unreachable(QString::fromUtf8(Micropub::kTimedOut)), kShortTimeoutMs, true},
        {"a trickle past the deadline", LoopbackHttpServer::trickle(kTrickleTimeoutMs / 10),
         Outcome::unreachable(QString::fromUtf8(Micropub::kTimedOut) + u' ' + lost), kTrickleTimeoutMs},
    };
    // Rows run in order against one service, so each clears its fault and connections before the
    // next.
    for (const auto &c : cases) {
        // Enough for every time Qt might send a request again (a create goes
        // once).
        service.injectFault(Route::create, c.reply, 4);
        // A row's time-out reaches the client through draft, which the stall and trickle rows rely
        // on.
        const Outcome outcome = draft(u"token"_qs, c.timeoutMs);
        service.clearFaults();
        // No row meets a connection an earlier one left behind.
        forgetConnections();
        // Rows with an empty expected message stand for transport failures whose text comes from
        // Qt and varies, so only the case and a non-empty message are checked.
        if (c.expected.which == Outcome::Case::unreachable && c.expected.message.isEmpty()) {
            // Qt's own words for a broken transfer.
            EXPECT_EQ(outcome.which, Outcome::Case::unreachable)
                << c.name << ": " << outcome.description().toStdString();
            EXPECT_FALSE(outcome.message.isEmpty()) << c.name;
        } else if (c.prefix) {
            EXPECT_EQ(outcome.which, c.expected.which) << c.name;
            EXPECT_TRUE(outcome.message.startsWith(c.expected.message))
                << c.name << ": " << outcome.message.toStdString();
        } else {
            EXPECT_EQ(outcome, c.expected) << c.name;
        }
    }
}

// A successful publish is decided by the status code alone; the body of a failed one still
// supplies the message.
TEST_F(MicropubNetwork, PublishReadsOnlyTheStatus)
{
    const Outcome drafted = draft();
    ASSERT_EQ(drafted.which, Outcome::Case::drafted);
    // A 200 with a body that is not JSON still counts as published, unlike a create, which needs a
    // URL.
    service.injectFault(Route::publish, LoopbackHttpServer::answer(200, "not JSON"));
    EXPECT_EQ(publish(drafted.url), Outcome::published());
    service.injectFault(Route::publish, LoopbackHttpServer::answer(401, R"({"error_description":"Token revoked."})"));
    // On a 401 the error_description becomes the auth failure's message.
    EXPECT_EQ(publish(drafted.url), Outcome::authFailed(u"Token revoked."_qs));
    // The service's own refusal of an unknown draft.
    EXPECT_EQ(publish(drafted.url + u"0"_qs), Outcome::requestFailed(400, u"There is no draft at that URL."_qs));
}

// The other server answers any request with a 201, so a client that followed a redirect would
// report a draft there and its connection count would rise.
TEST_F(MicropubNetwork, ARedirectIsAFailureAndTheTokenNeverFollowsIt)
{
    LoopbackHttpServer elsewhere(LoopbackHttpServer::Scheme::https);
    elsewhere.setFallback(created((elsewhere.baseURL() + u"/posts/1"_qs).toUtf8()));
    // Every redirect status gives a request failure whose message is "HTTP" plus the code, for a
    // create and a publish alike.
    for (const int status : {301, 302, 303, 307, 308}) {
        const QByteArray target = (elsewhere.baseURL() + u"/micropub"_qs).toUtf8();
        service.injectFault(Route::create, LoopbackHttpServer::redirect(status, target));
        EXPECT_EQ(draft(), Outcome::requestFailed(status, u"HTTP %1"_qs.arg(status)));
        service.injectFault(Route::publish, LoopbackHttpServer::redirect(status, target));
        EXPECT_EQ(publish(u"https://127.0.0.1/posts/1"_qs), Outcome::requestFailed(status, u"HTTP %1"_qs.arg(status)));
    }
    // Five statuses, each with one create and one publish, give ten requests: none was sent again.
    EXPECT_EQ(service.received().size(), 10);
    // Nothing reached the other server, so no token either.
    EXPECT_EQ(elsewhere.connectionCount(), 0);
    // Both checks are needed: a followed redirect would show as a connection even if its request
    // never completed.
    EXPECT_TRUE(elsewhere.received().isEmpty());
}

// A carriage return with line feed, a space, U+2028 and a tab each make the Authorization header
// unsafe to build.
TEST_F(MicropubNetwork, ATokenThatWouldBreakItsHeaderIsNeverSent)
{
    // draft shows the refusal as an Outcome, while perform on a publish request throws it; both
    // carry kTokenRefusal.
    for (const QString &token : {u"tok\r\nX-Injected: 1"_qs, u"tok en"_qs, u"tok\u2028en"_qs, u"tok\ten"_qs}) {
        EXPECT_EQ(draft(token), Outcome::refused(QString::fromUtf8(Micropub::kTokenRefusal)));
        const Micropub::Client sender = client();
        EXPECT_EQ(QCoro::waitFor(refusalOf(sender, sender.publishRequest(u"https://127.0.0.1/p"_qs, token))),
                  QString::fromUtf8(Micropub::kTokenRefusal));
    }
    // The refusal happens before any connection, so the service saw nothing at all.
    EXPECT_TRUE(service.received().isEmpty());
}

// The service rejects a token it does not know with its own message and keeps no draft.
TEST_F(MicropubNetwork, AWrongTokenIsRefusedByTheService)
{
    const Outcome outcome = draft(u"another"_qs);
    EXPECT_EQ(outcome, Outcome::authFailed(u"The app token was not accepted."_qs));
    EXPECT_TRUE(service.drafts().isEmpty());
}

// perform takes a Request of URL, method, headers, optional body and time-out, so any route can be
// reached directly, not just create and publish.
TEST_F(MicropubNetwork, TheServiceAnswersItsConfigurationAndTakesUploads)
{
    const Micropub::Client sender = client();
    const QList<QPair<QByteArray, QByteArray>> bearer{{"Authorization", "Bearer token"}};
    QUrl query = service.endpoint();
    query.setQuery(u"q=config"_qs);
    // A GET carries no body, so the body is nullopt.
    const Micropub::Response config = QCoro::waitFor(sender.perform({query, "GET", bearer, std::nullopt, kTimeoutMs}));
    EXPECT_EQ(config.status, 200);
    EXPECT_EQ(parsed(config.body).value(u"media-endpoint"_qs).toString(), service.mediaEndpoint().toString());

    QList<QPair<QByteArray, QByteArray>> upload = bearer;
    upload.append(qMakePair(QByteArray("Content-Type"), QByteArray("multipart/form-data; boundary=b0")));
    // A minimal multipart body with boundary b0 holding one file part; it must reach the service
    // byte for byte.
    const QByteArray body = "--b0\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.png\"\r\n"
                            "Content-Type: image/png\r\n\r\n\x89PNG\r\n--b0--\r\n";
    const Micropub::Response uploaded =
        QCoro::waitFor(sender.perform({service.mediaEndpoint(), "POST", upload, body, kTimeoutMs}));
    EXPECT_EQ(uploaded.status, 202);
    // value_or makes a missing Location an empty string rather than dereferencing an empty
    // optional.
    EXPECT_TRUE(Micropub::isTrustworthy(QString::fromUtf8(uploaded.header("location").value_or(""))));
    ASSERT_EQ(service.received().size(), 2);
    // routeOf sorts each received request by route, proving the config query and the upload
    // reached their own handlers.
    EXPECT_EQ(FakeBlogService::routeOf(service.received()[0]), Route::config);
    EXPECT_EQ(FakeBlogService::routeOf(service.received()[1]), Route::media);
    EXPECT_EQ(service.received()[1].body, body);
}

// The blog makes the post, then its answer never arrives: one create went
// out, and the writer is told to look before sending again.
TEST_F(MicropubNetwork, ACreateWhoseAnswerIsLostWentOutOnceAndMayHaveMadeThePost)
{
    const QString lost = QString::fromUtf8(Micropub::kAnswerLost);
    const struct {
        const char *name;
        LoopbackHttpServer::Reply ending;
        int timeoutMs;
        // The transfer's own words, before the warning.
        QString words;
    } cases[] = {
        {"a reset", LoopbackHttpServer::reset(), kTimeoutMs, QString::fromUtf8(Micropub::kConnectionLost)},
        {"closed without a word", LoopbackHttpServer::closeAtOnce(), kTimeoutMs,
         QString::fromUtf8(Micropub::kConnectionLost)},
        // Long enough for the request to go out first on a loaded machine.
        {"a stall past the time-out", LoopbackHttpServer::stall(), kLostTimeoutMs,
         QString::fromUtf8(Micropub::kTimedOut)},
    };
    // The service keeps requests and drafts across rows, so counts are taken before each row and
    // compared after it.
    for (const auto &c : cases) {
        const qsizetype sent = service.received().size();
        const qsizetype made = service.drafts().size();
        service.loseAnswers(Route::create, c.ending);
        const Outcome outcome = draft(u"token"_qs, c.timeoutMs);
        service.clearFaults();
        forgetConnections();
        // One request and one new draft: the post was made although the client saw only a failure,
        // and it did not resend the create.
        EXPECT_EQ(service.received().size() - sent, 1) << c.name;
        EXPECT_EQ(service.drafts().size() - made, 1) << c.name;
        EXPECT_EQ(outcome.which, Outcome::Case::unreachable) << c.name << ": " << outcome.description().toStdString();
        // The message joins the transfer's own words, a space and the kAnswerLost warning telling
        // the writer to check before sending again.
        EXPECT_EQ(outcome.message, c.words + u' ' + lost) << c.name;
    }
}

// A create that never reached the service says nothing of a post.
TEST_F(MicropubNetwork, ACreateThatCouldNotGoOutMakesNoSuchClaim)
{
    // Port 1 on the loopback address is used so the connection fails before any request goes out.
    const Micropub::Client closed(
        {QUrl(u"https://127.0.0.1:1/micropub"_qs), {FakeBlogService::certificate()}, kTimeoutMs});
    const Outcome outcome = QCoro::waitFor(closed.send(closed.createDraftRequest(u"T"_qs, u"C"_qs, u"token"_qs), true));
    EXPECT_EQ(outcome.which, Outcome::Case::unreachable) << outcome.description().toStdString();
    // With no request sent, the outcome must not carry the warning that a post may exist.
    EXPECT_FALSE(outcome.message.contains(QString::fromUtf8(Micropub::kAnswerLost))) << outcome.message.toStdString();
}

// The transfer error perform() throws; empty when an answer came.
QCoro::Task<QString> transportFailureOf(Micropub::Client sender, Micropub::Request request)
{
    try {
        QCoro::Task<Micropub::Response> performing = sender.perform(std::move(request));
        co_await performing;
    } catch (const Micropub::TransportError &error) {
        co_return error.message();
    }
    co_return QString();
}

// Uploads go through perform, so a lost answer shows as a thrown TransportError instead of an
// Outcome.
TEST_F(MicropubNetwork, AnUploadWhoseAnswerIsLostWentOutOnce)
{
    QTemporaryDir dir;
    const QString image = testsupport::writeFile(dir.filePath(u"a.png"_qs), "\x89PNG\r\n");
    const Micropub::Client sender = client();
    for (const LoopbackHttpServer::Reply &ending : {LoopbackHttpServer::reset(), LoopbackHttpServer::closeAtOnce()}) {
        const qsizetype sent = service.received().size();
        service.loseAnswers(Route::media, ending);
        const QString failure = QCoro::waitFor(
            transportFailureOf(sender, sender.uploadRequest(service.mediaEndpoint(), u"a.png"_qs, u"image/png"_qs,
                                                            image, u"token"_qs, u"unreadable"_qs)));
        service.clearFaults();
        forgetConnections();
        EXPECT_FALSE(failure.isEmpty());
        // Exactly one more request: the upload was not sent again after its answer was lost.
        EXPECT_EQ(service.received().size() - sent, 1) << failure.toStdString();
    }
}

// An empty certificate list leaves only the system's trust, so the TLS handshake fails and no
// request reaches the service.
TEST_F(MicropubNetwork, OnlyTheInjectedCertificateIsTrusted)
{
    // The production trust: the system's, which never holds the test
    // certificate.
    const Micropub::Client untrusting({service.endpoint(), {}, kTimeoutMs});
    const Outcome outcome =
        QCoro::waitFor(untrusting.send(untrusting.createDraftRequest(u"T"_qs, u"C"_qs, u"token"_qs), true));
    EXPECT_EQ(outcome.which, Outcome::Case::unreachable) << outcome.description().toStdString();
    EXPECT_TRUE(service.received().isEmpty());
}

// Run by the test below in a process of its own: a draft sent, then the
// end the application makes before its application object goes.
TEST(MicropubProcessEnd, DISABLED_SendsThenEndsAsTheApplicationDoes)
{
    // The test builds its own service and client because it runs alone in a child process, without
    // the fixture.
    FakeBlogService service;
    const Micropub::Client sender({service.endpoint(), {FakeBlogService::certificate()}, kTimeoutMs});
    const Outcome outcome =
        QCoro::waitFor(sender.send(sender.createDraftRequest(u"Title"_qs, u"Text"_qs, u"token"_qs), true));
    ASSERT_EQ(outcome.which, Outcome::Case::drafted) << outcome.description().toStdString();
    // Ends the network manager while the application object still exists, the order the
    // application keeps at exit.
    profiles::endNetworkManager();
}

// Qt's network thread closes the TLS connections it kept when it ends; after
// the application object has gone that needs what is gone with it, and Qt
// says so ("QObject::connect: invalid nullptr parameter"), fatally here.
TEST(MicropubProcessEnd, AProcessThatSentARequestEndsWithoutAWord)
{
    // Runs this same test binary with a filter picking the disabled test above, plus the flag that
    // lets disabled tests run.
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // QT_FATAL_WARNINGS=1 makes any Qt warning abort the child, so a warning at exit shows as an
    // abnormal exit or a non-zero code.
    env.insert(u"QT_FATAL_WARNINGS"_qs, u"1"_qs);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {u"--gtest_filter=MicropubProcessEnd.DISABLED_SendsThenEndsAsTheApplicationDoes"_qs,
                 u"--gtest_also_run_disabled_tests"_qs});
    // Two minutes allows for a loaded machine starting a whole test process.
    ASSERT_TRUE(child.waitForFinished(120000));
    const QString errors = QString::fromLocal8Bit(child.readAllStandardError());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << errors.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << errors.toStdString() << child.readAllStandardOutput().constData();
    // The child must also write nothing to standard error, since some warnings may not abort.
    EXPECT_TRUE(errors.isEmpty()) << errors.toStdString();
}

} // namespace
