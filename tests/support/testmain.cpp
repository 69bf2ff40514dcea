// The main of every test binary: the test-run marker, an isolated HOME, then
// a Qt application object (QApplication for widget tests), then GoogleTest.
// Widget tests of what only a real display does (its clipboard) run on an X
// server of their own.
#include "foundation/paths.h"
#include "foundation/threadpools.h"
#include "testenv.h"

#include <QLocale>
#include <gtest/gtest.h>

#ifdef PENNORA_TEST_GUI
#include <QApplication>
using TestApp = QApplication;
#else
#include <QCoreApplication>
using TestApp = QCoreApplication;
#endif

#ifdef PENNORA_TEST_X
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Starts Xvfb and points the process at it; its pid, or -1 (nothing set)
// when it cannot start. The server ends with this process, however that ends.
pid_t startXServer()
{
    int displayPipe[2];
    if (::pipe(displayPipe) != 0)
        return -1;
    const pid_t server = ::fork();
    if (server == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::close(displayPipe[0]);
        const int quiet = ::open("/dev/null", O_WRONLY);
        ::dup2(quiet, STDOUT_FILENO);
        ::dup2(quiet, STDERR_FILENO);
        const std::string fd = std::to_string(displayPipe[1]);
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x800x24", "-nolisten", "tcp",
                 static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ::close(displayPipe[1]);
    std::string display;
    char c = 0;
    while (server > 0 && ::read(displayPipe[0], &c, 1) == 1 && c != '\n')
        display += c;
    ::close(displayPipe[0]);
    if (display.empty()) {
        if (server > 0) {
            ::kill(server, SIGKILL);
            ::waitpid(server, nullptr, 0);
        }
        return -1;
    }
    ::setenv("DISPLAY", (':' + display).c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    // A desktop without a session bus; looking for one leaks inside libdbus.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    return server;
}

bool listingOnly(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0)
            return true;
    }
    return false;
}

} // namespace
#endif

int main(int argc, char **argv)
{
    // CTest sets the marker too; a binary run by hand must behave the same.
    // Children inherit it, so a test of real start-up removes it for its child.
    if (!qEnvironmentVariableIsSet(foundation::paths::kTestRunMarker))
        qputenv(foundation::paths::kTestRunMarker, "testmain");
    testsupport::isolateHome();
#ifdef PENNORA_TEST_X
    // Without Xvfb the tests find the offscreen platform, and skip.
    const pid_t xServer = listingOnly(argc, argv) ? -1 : startXServer();
#endif
    // Tests are headless, discovery runs included.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    TestApp app(argc, argv);
    QLocale::setDefault(QLocale(QStringLiteral("en_US")));
    const int failed = RUN_ALL_TESTS();
    // What a test left at work (a settings read for the mentor's pass bar)
    // finishes, and its answer is delivered, step after step as the
    // application's quit does: a coroutine waiting for it would otherwise
    // stay suspended, its frame reported as a leak.
    for (int step = 0; step < 8; ++step) {
        foundation::waitForAllPools();
        QCoreApplication::sendPostedEvents();
    }
#ifdef PENNORA_TEST_X
    if (xServer > 0) {
        ::kill(xServer, SIGTERM);
        ::waitpid(xServer, nullptr, 0);
    }
#endif
    return failed;
}
