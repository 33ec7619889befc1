#pragma once
// Backend JSON keeps key order: the signed text and the rule templates depend on it.

#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;
