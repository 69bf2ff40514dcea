// The process entry. With "--serve-mcp" the process is the tool server and
// must not map the GUI or web libraries; otherwise it loads the application
// module and hands over to it.

#include "foundation/allocator.h"
#include "foundation/quitsignals.h"
#include "foundation/threadpools.h"
#include "review/mcpserver.h"

#include <QtGlobal>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <unistd.h>

namespace {

std::string executableDir()
{
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return ".";
    path[n] = '\0';
    std::string dir(path);
    const auto slash = dir.rfind('/');
    return slash == std::string::npos ? std::string(".") : dir.substr(0, slash);
}

// quitSignals: the read end of the pipe the quit signals are recorded in.
int runApplication(int argc, char **argv, int quitSignals)
{
    const std::string dir = executableDir();
    const std::string candidates[] = {
        dir + "/libpennora-gui.so",
        dir + "/../lib/pennora/libpennora-gui.so",
    };
    std::string errors;
    for (const std::string &candidate : candidates) {
        if (::access(candidate.c_str(), R_OK) != 0)
            continue;
        void *module = ::dlopen(candidate.c_str(), RTLD_LAZY | RTLD_LOCAL);
        if (!module) {
            errors += ::dlerror();
            continue;
        }
        using Entry = int (*)(int, char **, int);
        auto entry = reinterpret_cast<Entry>(::dlsym(module, "pennora_app_main"));
        if (!entry) {
            errors += "missing entry in " + candidate;
            continue;
        }
        // The module holds its own copy of the quit's mark: a signal here
        // begins the quit there too, and one that came already is told now.
        using BeginQuit = void (*)();
        if (const auto beginQuit = reinterpret_cast<BeginQuit>(::dlsym(module, "pennora_app_begin_quit")))
            foundation::alsoBeginQuitIn(beginQuit);
        return entry(argc, argv, quitSignals);
    }
    std::fprintf(stderr, "pennora: cannot load the application module%s%s\n", errors.empty() ? "" : ": ",
                 errors.c_str());
    return 1;
}

bool servesMcp(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--serve-mcp") == 0)
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    // The application turns a terminate into a quit from its first moment,
    // before the long start-up of the module; the tool server ends by it.
    const bool server = servesMcp(argc, argv);
    const int quitSignals = server ? -1 : foundation::takeOverQuitSignals();
    foundation::keepFreedMemoryForReuse();
    // A vanished peer must not kill the process mid-write; the tool server
    // ends with its input like any other run.
    std::signal(SIGPIPE, SIG_IGN);
    if (server) {
        // The engine reads stderr too: the server's only line there is its
        // own serialisation failure, never a Qt diagnostic.
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
        return review::MCPServer::run();
    }
    return runApplication(argc, argv, quitSignals);
}
