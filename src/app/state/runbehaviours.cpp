/*
 * Builds the run behaviours: a normal run keeps every default, and a test run turns off the engine
 * probe, chat start, stored Home, kiosk and alerts.
 */
#include "app/state/runbehaviours.h"

#include "foundation/paths.h"

#include <QDir>
#include <QUuid>

namespace app {

RunBehaviours RunBehaviours::of(bool testRun)
{
    if (!testRun)
        return {};
    // A fresh uppercase UUID names the folder, so each test run keeps its roster apart from every
    // other run.
    const QString roster =
        QDir(QDir::tempPath())
            .filePath(QStringLiteral("pennora-roster-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    return {.checksEngine = false,
            .startsChatEngine = false,
            .rosterFolder = roster,
            .storesDefaultHome = false,
            .entersKiosk = false,
            .showsAlerts = false};
}

RunBehaviours RunBehaviours::fromEnvironment()
{
    return of(foundation::paths::isTestRun());
}

} // namespace app
