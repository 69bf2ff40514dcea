#include "ui/reading/readingsurface.h"

extern "C" __attribute__((visibility("default"))) ui::editor::ReadingView *pennora_reading_create(QWidget *parent)
{
    return new ui::reading::ReadingSurface(parent);
}
