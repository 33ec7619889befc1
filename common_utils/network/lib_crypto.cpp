#include "common_utils/network/lib_crypto.h"

#include <openssl/opensslv.h>

#include <stdexcept>
#include <string>

#if VELUNAR_LAZY_LIBCRYPTO
#include <dlfcn.h>

#define VELUNAR_STR2(x) #x
#define VELUNAR_STR(x) VELUNAR_STR2(x)

namespace {

// The soname the headers were built against, so a newer major version is never picked up.
constexpr const char* kSoname = "libcrypto.so." VELUNAR_STR(OPENSSL_SHLIB_VERSION);

LibCrypto::Api openLibrary() {
    // Local: the library's names must not take part in the lookups of modules opened later.
    // Never closed: OpenSSL keeps thread-exit handlers and cached state for the process.
    void* handle = dlopen(kSoname, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        throw std::runtime_error(std::string("OpenSSL could not be loaded: ") + (why ? why : kSoname));
    }
    LibCrypto::Api api;
#define VELUNAR_LIB_CRYPTO_RESOLVE(name)                                   \
    api.name = reinterpret_cast<decltype(api.name)>(dlsym(handle, #name)); \
    if (!api.name) throw std::runtime_error(std::string("OpenSSL has no ") + #name + " in " + kSoname);
    VELUNAR_LIB_CRYPTO_FUNCTIONS(VELUNAR_LIB_CRYPTO_RESOLVE)
#undef VELUNAR_LIB_CRYPTO_RESOLVE
    return api;
}

}  // namespace

const LibCrypto::Api& LibCrypto::api() {
    // A failed first call throws out of the initialiser, so a later call tries again.
    static const Api loaded = openLibrary();
    return loaded;
}

const char* LibCrypto::openedOnFirstUse() {
    return kSoname;
}

#else

const LibCrypto::Api& LibCrypto::api() {
    static const Api linked = [] {
        Api api;
#define VELUNAR_LIB_CRYPTO_LINK(name) api.name = &::name;
        VELUNAR_LIB_CRYPTO_FUNCTIONS(VELUNAR_LIB_CRYPTO_LINK)
#undef VELUNAR_LIB_CRYPTO_LINK
        return api;
    }();
    return linked;
}

const char* LibCrypto::openedOnFirstUse() {
    return "";
}

#endif
