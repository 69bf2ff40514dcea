#include "foundation/threadpools.h"
#include "ui/shell/pennoraapp.h"

// quitSignals: the read end of the pipe the process entry records the quit
// signals in, from its first moment.
extern "C" __attribute__((visibility("default"))) int pennora_app_main(int argc, char **argv, int quitSignals)
{
    return ui::shell::PennoraApp::run(argc, argv, quitSignals);
}

// The module holds its own copy of the worker pools and of the quit's mark:
// the process entry begins the quit here through this entry (from a signal
// handler too: it only sets the mark).
extern "C" __attribute__((visibility("default"))) void pennora_app_begin_quit()
{
    foundation::beginQuit();
}
