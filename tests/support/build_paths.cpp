/*
 * Hands the folder and program paths set on the compile line to the tests as strings, and builds
 * the asset and key paths from them; a program whose macro is undefined gives an empty string.
 */
#include "tests/support/build_paths.h"

namespace buildpaths {

std::string sourceRoot() {
    return VELUNAR_SOURCE_ROOT;
}

std::string outDir() {
    return VELUNAR_OUT_DIR;
}

std::string assetRoot() {
    return outDir() + "/data/tressel_assets";
}

std::string devserverKeys() {
    return sourceRoot() + "/tools/devserver/keys";
}

std::string devcoreBin() {
    return VELUNAR_DEVCORE_BIN;
}

std::string devserverBin() {
#ifdef VELUNAR_DEVSERVER_BIN
    return VELUNAR_DEVSERVER_BIN;
#else
    return {};
#endif
}

std::string hostExe() {
#ifdef VELUNAR_HOST_EXE
    return VELUNAR_HOST_EXE;
#else
    return {};
#endif
}

std::string plantedDll() {
#ifdef VELUNAR_PLANTED_DLL
    return VELUNAR_PLANTED_DLL;
#else
    return {};
#endif
}

}  // namespace buildpaths
