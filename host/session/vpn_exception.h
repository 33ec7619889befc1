#pragma once
// The error raised inside the VPN session; the start result and the channel turn it into
// their replies.

#include <exception>
#include <string>

namespace velunar::host {

class VpnException final : public std::exception {
public:
    VpnException(int code, std::string message, std::string details)
        : m_code(code), m_message(std::move(message)), m_details(std::move(details)) {}

    int code() const noexcept { return m_code; }
    const std::string& message() const noexcept { return m_message; }
    const std::string& details() const noexcept { return m_details; }
    const char* what() const noexcept override { return m_message.c_str(); }

private:
    int m_code;
    std::string m_message;
    std::string m_details;
};

}  // namespace velunar::host
