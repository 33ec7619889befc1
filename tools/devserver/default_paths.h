#pragma once
// The keys and the backend's JSON in the checkout, the defaults of --rsa-key, --cert, --key and
// --assets. Only default_paths.cpp carries the folders in its compile line, so the rest of the
// devserver stays in the compiler cache when the checkout moves.

#include <string>

namespace devserver {

std::string defaultKeysDir();
std::string defaultAssetsDir();

}  // namespace devserver
