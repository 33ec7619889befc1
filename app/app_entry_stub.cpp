// Keeps the library loadable while the app's real entry is not linked in; the entry in
// app/main is a strong definition and replaces this one.
#include "engine/engine.h"

extern "C" __attribute__((weak, visibility("default"))) int tressel_app_main(tressel::Engine*) { return 0; }
