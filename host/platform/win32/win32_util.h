#pragma once
// Win32 helpers of the platform layer: UTF-8/UTF-16 at the system's calls and owned handles.

#include <windows.h>

#include <string>
#include <string_view>

namespace velunar::platform::win32 {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// An owned kernel handle (NULL and INVALID_HANDLE_VALUE both mean "none").
class Handle final {
public:
    Handle() = default;
    explicit Handle(HANDLE h) : m_h(h) {}
    ~Handle() { reset(); }
    Handle(Handle&& o) noexcept : m_h(o.release()) {}
    Handle& operator=(Handle&& o) noexcept {
        if (this != &o) {
            reset();
            m_h = o.release();
        }
        return *this;
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    HANDLE get() const { return m_h; }
    HANDLE* out() {
        reset();
        return &m_h;
    }
    explicit operator bool() const { return m_h != nullptr && m_h != INVALID_HANDLE_VALUE; }
    HANDLE release() {
        HANDLE h = m_h;
        m_h = nullptr;
        return h;
    }
    void reset() {
        if (*this) ::CloseHandle(m_h);
        m_h = nullptr;
    }

private:
    HANDLE m_h = nullptr;
};

// A security descriptor built from its text form, freed with LocalFree.
class SecurityDescriptor final {
public:
    explicit SecurityDescriptor(const wchar_t* sddl);
    ~SecurityDescriptor();
    SecurityDescriptor(const SecurityDescriptor&) = delete;
    SecurityDescriptor& operator=(const SecurityDescriptor&) = delete;
    PSECURITY_DESCRIPTOR get() const { return m_sd; }
    explicit operator bool() const { return m_sd != nullptr; }

private:
    PSECURITY_DESCRIPTOR m_sd = nullptr;
};

}  // namespace velunar::platform::win32
