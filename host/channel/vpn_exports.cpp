/*
 * Turns C calls into calls on the process-wide session and its answers back into plain values.
 * Null texts become empty strings on the way in. Exceptions stop at this boundary, since a caller
 * using C linkage may have no way to unwind them. A call that threw shows up as a JSON result or a
 * number, or not at all where nothing is returned.
 */
#include "host/channel/vpn_exports.h"

#include "contract/vpn_contract.h"
#include "host/session/process_session.h"

#include <string>

using velunar::host::processSession;

namespace {
std::string text(const char* s) {
    return s ? std::string(s) : std::string();
}
}  // namespace

extern "C" {

const char* vpnStart(const char* tunId, const char* uuid, const char* host, int port, const char* method, int global,
                     const char* config, int timeoutSeconds) {
    // One buffer per calling thread: two starts at once never overwrite each other's text.
    thread_local std::string result;
    try {
        velunar::host::StartArgs args;
        args.tunId = text(tunId);
        args.uuid = text(uuid);
        args.host = text(host);
        args.port = port;
        args.method = text(method);
        // Any nonzero value switches this on, so 2 and -1 count the same as 1.
        args.global = global != 0;
        args.config = text(config);
        args.timeoutSeconds = timeoutSeconds;
        result = processSession()->vpnStart(args).toJson();
    } catch (const std::exception& e) {
        result = velunar::host::StartResult{velunar::contract::start::kOtherFailure, e.what(), ""}.toJson();
    } catch (...) {
        result = velunar::host::StartResult{velunar::contract::start::kOtherFailure, velunar::contract::reply::kUnknownText, ""}
                     .toJson();
    }
    return result.c_str();
}

int vpnStop(int stopType) {
    try {
        return processSession()->vpnStop(stopType);
    } catch (...) {
        return 0;
    }
}

int vpnSwitchNode(const char* server, int port, const char* method, const char* password) {
    try {
        return processSession()->vpnSwitchNode(text(server), port, text(method), text(password));
    } catch (...) {
        // Differs from vpnStop and vpnCheck, which give 0 after an exception: a 0 from this
        // function comes from the session itself.
        return -1;
    }
}

int vpnCheck(void) {
    try {
        return processSession()->vpnCheck();
    } catch (...) {
        return 0;
    }
}

void vpnForceGC(void) {
    try {
        processSession()->vpnForceGC();
    } catch (...) {}
}

}  // extern "C"
