#pragma once
// A script run in a web page, waited for, its answer returned (an invalid
// value when it never answered, which fails the test).

#include <QString>
#include <QTest>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <gtest/gtest.h>

namespace testsupport {

inline QVariant runPageScript(QWebEnginePage &page, const QString &script, quint32 world = QWebEngineScript::MainWorld)
{
    QVariant result;
    bool done = false;
    page.runJavaScript(script, world, [&](const QVariant &value) {
        result = value;
        done = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 10000)) << script.toStdString();
    return result;
}

} // namespace testsupport
