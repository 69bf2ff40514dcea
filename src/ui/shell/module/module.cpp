#include "ui/shell/pennoraapp.h"

extern "C" __attribute__((visibility("default"))) int pennora_app_main(int argc, char **argv)
{
    return ui::shell::PennoraApp::run(argc, argv);
}
