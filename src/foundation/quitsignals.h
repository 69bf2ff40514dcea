#pragma once
// SIGTERM, SIGINT and SIGHUP as a request to quit, from the first moment of
// the process: each only begins the quit (beginQuit) and writes its number to
// a pipe that the quit path reads once it exists. The signals stay unblocked:
// a blocked mask would pass to every child, which would then ignore a
// terminate.

namespace foundation {

// Takes the three signals over, once per copy of this library; later calls
// answer the same pipe. Answers the pipe's read end (non-blocking,
// close-on-exec), or -1 when no pipe could be made: then the signals keep
// their default. A child forked by this process that gets one of them before
// it runs its own program ends by it, as if nothing had been taken over.
int takeOverQuitSignals();

} // namespace foundation
