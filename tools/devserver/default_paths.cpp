/*
 * Hands out two folder paths that are fixed at compile time.
 */
#include "default_paths.h"

namespace devserver {

std::string defaultKeysDir() {
    return VELUNAR_DEVSERVER_KEYS;
}

std::string defaultAssetsDir() {
    return VELUNAR_DEVSERVER_ASSETS;
}

}  // namespace devserver
