// Preloaded into a test (LD_PRELOAD) to stand for a file system that refuses
// to exchange two names, as network, FUSE and some removable ones do: every
// renameat2 with RENAME_EXCHANGE fails with EINVAL; the other flags pass
// through to the C library.
//
// PENNORA_SLOW_NAMES_US, when set, makes every rename and link wait that many
// microseconds before it acts, as a round trip to a file server does; races
// between two saves then show within seconds.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

namespace {

template<typename Function>
Function next(const char *name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

void roundTrip()
{
    const char *value = ::getenv("PENNORA_SLOW_NAMES_US");
    const long us = value ? std::strtol(value, nullptr, 10) : 0;
    if (us <= 0)
        return;
    timespec wait{us / 1000000, (us % 1000000) * 1000};
    while (::nanosleep(&wait, &wait) != 0 && errno == EINTR) {}
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) int renameat2(int olddirfd, const char *oldpath, int newdirfd,
                                                     const char *newpath, unsigned int flags)
{
    using Function = int (*)(int, const char *, int, const char *, unsigned int);
    static const auto real = next<Function>("renameat2");
    if (flags & RENAME_EXCHANGE) {
        errno = EINVAL;
        return -1;
    }
    roundTrip();
    return real(olddirfd, oldpath, newdirfd, newpath, flags);
}

__attribute__((visibility("default"))) int rename(const char *oldpath, const char *newpath)
{
    using Function = int (*)(const char *, const char *);
    static const auto real = next<Function>("rename");
    roundTrip();
    return real(oldpath, newpath);
}

__attribute__((visibility("default"))) int link(const char *oldpath, const char *newpath)
{
    using Function = int (*)(const char *, const char *);
    static const auto real = next<Function>("link");
    roundTrip();
    return real(oldpath, newpath);
}

__attribute__((visibility("default"))) int linkat(int olddirfd, const char *oldpath, int newdirfd, const char *newpath,
                                                  int flags)
{
    using Function = int (*)(int, const char *, int, const char *, int);
    static const auto real = next<Function>("linkat");
    roundTrip();
    return real(olddirfd, oldpath, newdirfd, newpath, flags);
}
}
