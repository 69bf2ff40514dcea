#pragma once
// What a test run changes in the application, decided once from the test-run
// marker by the root state and handed to the parts that act on it.

#include <QString>
#include <optional>

namespace app {

struct RunBehaviours {
    // The engine is probed at start.
    bool checksEngine = true;
    // The mentor's views start the chat engine and follow the open piece.
    bool startsChatEngine = true;
    // Where the session roster lives; none: the application data folder.
    std::optional<QString> rosterFolder;
    // A Home chosen at first launch is written to the standard settings.
    bool storesDefaultHome = true;
    // A writing block enters the kiosk and leaves it.
    bool entersKiosk = true;
    // The alerts that stop a quit or a Home change are shown.
    bool showsAlerts = true;

    // A test run does none of these and keeps the roster in a fresh
    // temporary folder.
    static RunBehaviours of(bool testRun);
    // As the environment of this process says.
    static RunBehaviours fromEnvironment();
};

} // namespace app
