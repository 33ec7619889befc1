#pragma once
// The DNS client service's start setting (Windows registry). Other systems have nothing
// to prepare: applies() is false there and the other calls report "not supported".

#include <cstdint>
#include <memory>
#include <string>

namespace velunar::platform {

class ServiceStartSetting final {
public:
    enum class Root { LocalMachine, CurrentUser };
    struct Location {
        Root root = Root::LocalMachine;
        std::string subKey = "SYSTEM\\CurrentControlSet\\Services\\Dnscache";
        std::string value = "Start";
    };

    static bool applies();

    // Status values are the registry's results (0 = success).
    explicit ServiceStartSetting(Location location);
    ~ServiceStartSetting();  // closes the key if it was opened
    ServiceStartSetting(const ServiceStartSetting&) = delete;
    ServiceStartSetting& operator=(const ServiceStartSetting&) = delete;

    // Opens the key with the rights to read and set values and create sub-keys.
    long open();
    long read(uint32_t& value);
    long write(uint32_t value);

    struct Impl;

private:
    Location m_location;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace velunar::platform
