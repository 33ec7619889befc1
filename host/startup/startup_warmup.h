#pragma once
// Start-up work the UI thread would otherwise wait for, done on a worker meanwhile.

#include <QString>

#include <thread>

namespace velunar {

// Qt's font database begins, at the first text, by loading fontconfig's configuration and
// caches (XML parsing, about 2 ms and 24 M instructions on the UI thread). Made before
// QApplication, this loads it on a worker meanwhile. Where the system has no fontconfig (or
// has not loaded it), it does nothing.
class FontWarmup final {
public:
    FontWarmup();
    ~FontWarmup();  // waits for the worker
    FontWarmup(const FontWarmup&) = delete;
    FontWarmup& operator=(const FontWarmup&) = delete;

    bool started() const { return m_worker.joinable(); }
    void wait();

private:
    std::thread m_worker;
};

// Maps and relocates a library on a worker (the app library: about 2-3 ms of the loader's
// symbol lookups), so the UI thread's own QLibrary::load of the same file later only counts
// a reference. The library's static initialisers run on the worker: the app's build only
// strings, no QObject. Loading errors are left to that later load, which reports them as
// before. The worker's reference is dropped when this object goes.
class LibraryPreload final {
public:
    LibraryPreload() = default;
    ~LibraryPreload();
    LibraryPreload(const LibraryPreload&) = delete;
    LibraryPreload& operator=(const LibraryPreload&) = delete;

    // Once; a later call does nothing.
    void start(const QString& path);
    bool started() const { return m_started; }
    // Waits for the worker; true when the library was loaded.
    bool wait();

private:
    std::thread m_worker;
    void* m_handle = nullptr;
    bool m_started = false;
};

}  // namespace velunar
