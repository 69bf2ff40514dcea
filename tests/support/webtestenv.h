#pragma once
// The web engine in a test binary: Chromium runs without its sandbox (the
// tests may run as root) and without a GPU (offscreen). Set before main, so
// before the engine starts with the first surface, which registers the page
// scheme as in the application.

#include <QtGlobal>

// Chromium inside the web engine frees some objects through a base of
// another size (seen on tearing a page down); that is not ours to mend. The
// run's own ASAN_OPTIONS still apply on top. One test source per binary
// includes this header.
extern "C" const char *__asan_default_options()
{
    return "new_delete_type_mismatch=0";
}

namespace testsupport {

inline const bool kWebEngineReady = [] {
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --disable-gpu-compositing");
    // No GL context shared from the start, as in the application: a binary
    // linking the engine gets it from the engine as the application object
    // is made, one loading the module from the surface's first page.
    return true;
}();

} // namespace testsupport
