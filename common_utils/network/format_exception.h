#pragma once

#include <stdexcept>
#include <string>

// Malformed data (a key, a reply); never retried by the pipeline.
class FormatException final : public std::runtime_error {
public:
    explicit FormatException(const std::string& message) : std::runtime_error(message) {}
};
