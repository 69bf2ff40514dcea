/*
 * Serves a fake Micropub service on a loopback HTTPS server and keeps what it made for the test to
 * inspect. Each request goes through respond: routeOf classifies it, the observer sees it, and
 * then either a queued fault for that route answers it or work does. When work runs, a queued lost
 * answer for the route can still replace its reply. work checks the bearer token, validates the
 * JSON or multipart body for each route, and records drafts, published URLs and the upload count;
 * these last as long as the object does.
 */
#include "fakeblogservice.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace testsupport {

namespace {

using Headers = QList<QPair<QByteArray, QByteArray>>;

// Appends the JSON Content-Type to whatever headers the caller passed and sends the body as
// compact JSON.
LoopbackHttpServer::Reply json(int status, const QJsonObject &body, Headers headers = {})
{
    headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    return LoopbackHttpServer::answer(status, QJsonDocument(body).toJson(QJsonDocument::Compact), headers);
}

LoopbackHttpServer::Reply invalid(const QString &description)
{
    return json(400, {{"error", "invalid_request"}, {"error_description", description}});
}

// A body that is not a JSON object gives an empty object, so every later lookup sees missing
// values.
QJsonObject bodyOf(const LoopbackHttpServer::Received &request)
{
    return QJsonDocument::fromJson(request.body).object();
}

// Micropub sends property values as arrays, so only the first element is read.
QString firstString(const QJsonValue &list)
{
    return list.toArray().first().toString();
}

} // namespace

// Every request the server receives is answered by respond.
FakeBlogService::FakeBlogService(QObject *parent) : QObject(parent), m_server(LoopbackHttpServer::Scheme::https, this)
{
    m_server.setResponder([this](const Received &request) { return respond(request); });
}

QString FakeBlogService::base() const
{
    return m_server.baseURL();
}

QUrl FakeBlogService::endpoint() const
{
    return QUrl(base() + QStringLiteral("/micropub"));
}

QUrl FakeBlogService::mediaEndpoint() const
{
    return QUrl(base() + QStringLiteral("/micropub/media"));
}

QSslCertificate FakeBlogService::certificate()
{
    return LoopbackHttpServer::testCertificate();
}

// Placeholders for after go in before the copies of reply and are added behind anything already
// queued; times 2 with after 1 queues [none, reply, reply], so the next request is served normally
// and the two after it get reply.
void FakeBlogService::injectFault(Route route, const Reply &reply, int times, int after)
{
    for (int i = 0; i < after; ++i)
        m_faults[route].append(std::nullopt);
    for (int i = 0; i < times; ++i)
        m_faults[route].append(reply);
}

void FakeBlogService::loseAnswers(Route route, const Reply &ending, int times)
{
    for (int i = 0; i < times; ++i)
        m_lostAnswers[route].append(ending);
}

// Only a GET whose target ends in "?q=config" is the config route; a POST to /micropub with action
// "update" is publish, and any other POST there is create.
FakeBlogService::Route FakeBlogService::routeOf(const Received &request)
{
    const QByteArray path = request.path();
    if (path == "/micropub/media" && request.method == "POST")
        return Route::media;
    if (path != "/micropub")
        return Route::unknown;
    if (request.method == "GET")
        return request.target.endsWith("?q=config") ? Route::config : Route::unknown;
    if (request.method != "POST")
        return Route::unknown;
    return bodyOf(request).value(QLatin1String("action")).toString() == u"update" ? Route::publish : Route::create;
}

FakeBlogService::Reply FakeBlogService::respond(const Received &request)
{
    const Route route = routeOf(request);
    if (m_observer)
        m_observer(request);
    // A placeholder at the head of the queue is used up and lets the request through to work.
    if (QList<std::optional<Reply>> &faults = m_faults[route]; !faults.isEmpty()) {
        if (const std::optional<Reply> fault = faults.takeFirst())
            return *fault;
    }
    // work runs before the lost-answer check, so the draft is recorded or the upload counted even
    // when the client only gets ending.
    Reply answer = work(route, request);
    if (QList<Reply> &lost = m_lostAnswers[route]; !lost.isEmpty())
        return lost.takeFirst();
    return answer;
}

FakeBlogService::Reply FakeBlogService::work(Route route, const Received &request)
{
    if (request.header("Authorization") != "Bearer " + m_token) {
        return json(401, {{"error", "invalid_token"}, {"error_description", "The app token was not accepted."}},
                    {{"WWW-Authenticate", R"(Bearer realm="micropub", error="invalid_token")"}});
    }
    switch (route) {
    // A create needs type h-entry and post-status draft. Its URL is numbered from the draft count,
    // so the first draft is /posts/1, and the preview reuses that number after the append.
    case Route::create: {
        const QJsonObject body = bodyOf(request);
        const QJsonObject properties = body.value(QLatin1String("properties")).toObject();
        if (firstString(body.value(QLatin1String("type"))) != u"h-entry"
            || firstString(properties.value(QLatin1String("post-status"))) != u"draft")
            return invalid(QStringLiteral("Only drafts of h-entries are taken."));
        const QString url = base() + QStringLiteral("/posts/%1").arg(m_drafts.size() + 1);
        m_drafts.append(url);
        return json(202, {{"url", url}, {"preview", base() + QStringLiteral("/preview/%1").arg(m_drafts.size())}},
                    {{"Location", url.toUtf8()}});
    }
    // A publish is refused unless the URL was created here and replace.post-status is "published".
    // A repeated publish appends the URL again.
    case Route::publish: {
        const QJsonObject body = bodyOf(request);
        const QString url = body.value(QLatin1String("url")).toString();
        if (!m_drafts.contains(url))
            return invalid(QStringLiteral("There is no draft at that URL."));
        if (firstString(body.value(QLatin1String("replace")).toObject().value(QLatin1String("post-status")))
            != u"published")
            return invalid(QStringLiteral("Only post-status can be replaced."));
        m_published.append(url);
        return LoopbackHttpServer::answer(204, {});
    }
    case Route::config: return json(200, {{"media-endpoint", mediaEndpoint().toString()}});
    // The counter goes up before the name is chosen, so the first default name is 1.png. A name
    // taken from nameNextUploads still uses up a number, so the next default after one named
    // upload is 2.png.
    case Route::media: {
        const QByteArray type = request.header("Content-Type").value_or(QByteArray());
        if (!type.startsWith("multipart/form-data; boundary=") || !request.body.contains("name=\"file\""))
            return invalid(QStringLiteral("One file is expected in the field \"file\"."));
        ++m_uploads;
        const QString name =
            m_uploadNames.isEmpty() ? QStringLiteral("%1.png").arg(m_uploads) : m_uploadNames.takeFirst();
        const QString url = base() + QStringLiteral("/uploads/") + name;
        return json(202, {{"url", url}}, {{"Location", url.toUtf8()}});
    }
    // Unknown routes, and any request with a valid token that no case returns, get a 404.
    case Route::unknown: break;
    }
    return json(404, {{"error", "not_found"}});
}

} // namespace testsupport
