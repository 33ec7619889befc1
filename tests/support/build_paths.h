#pragma once
// Where the checkout is and where this build tree put its programs. Only build_paths.cpp has
// these folders on its command line: a folder in a compile line is part of the compiler
// cache's key, so with it in every test unit a clone in another folder would rebuild them all.

#include <string>

namespace buildpaths {

std::string sourceRoot();     // the checkout
std::string outDir();         // the program folder the build makes: velunar, data/, core/
std::string assetRoot();      // the app's assets in it: outDir()/data/tressel_assets
std::string devserverKeys();  // the devserver's keys in the checkout
std::string devcoreBin();     // the stand-in core
std::string devserverBin();   // empty where the devserver is not built
std::string hostExe();        // the program, velunar; empty where it is not built
std::string plantedDll();     // Windows: the DLL the hardening test plants; empty elsewhere

}  // namespace buildpaths
