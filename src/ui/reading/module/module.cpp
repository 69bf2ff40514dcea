#include "foundation/threadpools.h"
#include "ui/reading/readingsurface.h"

extern "C" __attribute__((visibility("default"))) ui::editor::ReadingView *pennora_reading_create(QWidget *parent)
{
    return new ui::reading::ReadingSurface(parent);
}

// The module holds its own copy of the worker pools: the application ends
// their work through this entry as it quits.
extern "C" __attribute__((visibility("default"))) void pennora_reading_end()
{
    foundation::endBackgroundWork();
}
