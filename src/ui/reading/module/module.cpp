#include "foundation/threadpools.h"
#include "ui/reading/readingsurface.h"

extern "C" __attribute__((visibility("default"))) ui::editor::ReadingView *pennora_reading_create(QWidget *parent)
{
    return new ui::reading::ReadingSurface(parent);
}

// The module holds its own copy of the worker pools and of the quit's mark:
// the application begins the quit there through this entry (from a signal
// handler too: it only sets the mark)...
extern "C" __attribute__((visibility("default"))) void pennora_reading_begin_quit()
{
    foundation::beginQuit();
}

// ...and ends their work through this one as it quits.
extern "C" __attribute__((visibility("default"))) void pennora_reading_end()
{
    foundation::endBackgroundWork();
}
