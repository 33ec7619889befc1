#pragma once
// The host's plain function interface, exported from the executable under these exact,
// undecorated names. Texts are NUL-terminated UTF-8; a null pointer counts as empty.

#if defined(_WIN32)
#define VELUNAR_VPN_EXPORT __declspec(dllexport)
#else
#define VELUNAR_VPN_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

// The start result as JSON; the text stays valid until the calling thread's next vpnStart.
VELUNAR_VPN_EXPORT const char* vpnStart(const char* tunId, const char* uuid, const char* host, int port,
                                        const char* method, int global, const char* config, int timeoutSeconds);
VELUNAR_VPN_EXPORT int vpnStop(int stopType);
VELUNAR_VPN_EXPORT int vpnSwitchNode(const char* server, int port, const char* method, const char* password);
VELUNAR_VPN_EXPORT int vpnCheck(void);
VELUNAR_VPN_EXPORT void vpnForceGC(void);

#ifdef __cplusplus
}
#endif
