#include "foundation/quitsignals.h"

#include "foundation/threadpools.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <sys/socket.h>
#include <unistd.h>

namespace foundation {

namespace {

constexpr int kQuitSignals[] = {SIGTERM, SIGINT, SIGHUP};

int g_pipe[2] = {-1, -1};
pid_t g_owner = -1;

void onQuitSignal(int number)
{
    const int saved = errno;
    // Between fork and exec a child runs this handler too, with the pipe
    // still open: it must not ask its parent to quit.
    if (::getpid() != g_owner) {
        ::signal(number, SIG_DFL);
        ::raise(number);
        errno = saved;
        return;
    }
    // Work that ends at quit (a renderer still running) learns it here, not
    // once the main thread gets to the byte: a busy main thread would hold it
    // up for seconds.
    beginQuit();
    const unsigned char byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

} // namespace

int takeOverQuitSignals()
{
    static std::once_flag once;
    std::call_once(once, [] {
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends) != 0)
            return;
        g_pipe[0] = ends[0];
        g_pipe[1] = ends[1];
        g_owner = ::getpid();
        struct sigaction action = {};
        action.sa_handler = onQuitSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (const int number : kQuitSignals)
            ::sigaction(number, &action, nullptr);
    });
    return g_pipe[0];
}

} // namespace foundation
