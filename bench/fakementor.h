#pragma once
// A started mentor on the tests' in-memory engine connection, with one
// session, "s-1", active; and the session updates that engine sends.

#include "engine/mentorsessionmodel.h"

#include "faketransport.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace bench {

inline const QString kSession = QStringLiteral("s-1");

inline foundation::JSONValue sessionUpdate(const QString &kind, const QString &text)
{
    using foundation::JSONValue;
    return JSONValue::Object{
        {QStringLiteral("sessionId"), kSession},
        {QStringLiteral("update"),
         JSONValue::Object{
             {QStringLiteral("sessionUpdate"), kind},
             {QStringLiteral("content"),
              JSONValue::Object{{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), text}}}}},
    };
}

// Makes the host's engines in-memory ones that answer "session/new" with
// kSession; the last one made is kept in transport.
inline void useInMemoryEngines(engine::EngineHost &host, std::shared_ptr<testsupport::FakeTransport> &transport)
{
    using foundation::JSONValue;
    host.recordedVersionProvider = [] { return std::optional<QString>(); };
    host.makeTransport = [&transport](const QString &profile) {
        testsupport::FakeTransport::Script script;
        script.answers.insert(QStringLiteral("session/new"),
                              JSONValue(JSONValue::Object{{QStringLiteral("sessionId"), kSession}}));
        transport = std::make_shared<testsupport::FakeTransport>(profile, script);
        return transport;
    };
}

struct FakeMentor {
    FakeMentor()
    {
        auto host = std::make_unique<engine::EngineHost>();
        useInMemoryEngines(*host, transport);
        model =
            std::make_unique<engine::MentorSessionModel>(std::move(host), QStringLiteral("/bin/true"), folder.path());
        QCoro::waitFor(model->chatEngine().start());
    }

    // Resumes the roster's first session while the engine replays history
    // through session/load, and turns the event loop until the resume has
    // ended; whether it succeeded.
    bool replay(const std::vector<foundation::JSONValue> &history)
    {
        testsupport::Running<bool> resume(model->turns().resume(model->sessionRoster().entries().first()));
        for (const foundation::JSONValue &item : history)
            transport->sendNotification(QStringLiteral("session/update"), item);
        transport->answer(QStringLiteral("session/load"),
                          foundation::JSONValue::Object{{QStringLiteral("sessionId"), kSession}});
        while (!resume.done())
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        return resume.value();
    }

    QTemporaryDir folder;
    std::shared_ptr<testsupport::FakeTransport> transport;
    std::unique_ptr<engine::MentorSessionModel> model;
};

} // namespace bench
