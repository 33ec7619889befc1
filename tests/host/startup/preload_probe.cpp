// A library for the preload tests: counts how often its static initialiser ran.
#include <atomic>

namespace {
std::atomic<int> g_initialised{0};
struct CountInit {
    CountInit() { ++g_initialised; }
} g_countInit;
}  // namespace

extern "C" __attribute__((visibility("default"))) int preload_probe_initialised() {
    return g_initialised;
}
