#include "host/startup/startup_warmup.h"

#include <QFile>

#if defined(__linux__)
#include <dlfcn.h>
#endif

namespace velunar {

FontWarmup::FontWarmup() {
#if defined(__linux__)
    // Only if Qt's own fontconfig is already mapped: the same library, so the same
    // configuration. fontconfig publishes it with a compare-and-swap, so if Qt asks before the
    // worker is done (a message box at the gates), each loads one and the spare is dropped.
    void* lib = ::dlopen("libfontconfig.so.1", RTLD_LAZY | RTLD_NOLOAD);
    if (!lib) return;
    using InitFn = int (*)();
    auto init = reinterpret_cast<InitFn>(::dlsym(lib, "FcInit"));
    if (!init) {
        ::dlclose(lib);
        return;
    }
    m_worker = std::thread([init, lib] {
        init();
        ::dlclose(lib);
    });
#endif
}

FontWarmup::~FontWarmup() {
    wait();
}

void FontWarmup::wait() {
    if (m_worker.joinable()) m_worker.join();
}

LibraryPreload::~LibraryPreload() {
    wait();
#if defined(__linux__)
    if (m_handle) ::dlclose(m_handle);
#endif
}

void LibraryPreload::start(const QString& path) {
    if (m_started) return;
    m_started = true;
#if defined(__linux__)
    // The flags QLibrary uses without load hints, so both name the same loaded object.
    m_worker = std::thread([this, file = QFile::encodeName(path)] {
        m_handle = ::dlopen(file.constData(), RTLD_LAZY | RTLD_LOCAL);
    });
#else
    (void)path;
#endif
}

bool LibraryPreload::wait() {
    if (m_worker.joinable()) m_worker.join();
    return m_handle != nullptr;
}

}  // namespace velunar
