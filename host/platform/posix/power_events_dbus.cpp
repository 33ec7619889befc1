/*
 * Listens on a thread of its own for logind's sleep signal and calls onResume once the machine is
 * awake again. The thread connects, subscribes, then alternates between waiting for traffic and
 * emptying the message queue until a stop is requested or the connection ends. The callback runs
 * on that same thread, so a slow one delays later signals and the stop.
 */
#include "host/platform/power_events.h"

#include <dbus/dbus.h>

#include <memory>
#include <stop_token>
#include <thread>

namespace velunar::platform {

namespace {

struct ConnectionCloser {
    bool privateConnection;
    void operator()(DBusConnection* c) const {
        // libdbus wants a private connection closed before its last reference is dropped.
        if (privateConnection) dbus_connection_close(c);
        dbus_connection_unref(c);
    }
};
using Connection = std::unique_ptr<DBusConnection, ConnectionCloser>;

struct ErrorGuard {
    DBusError error;
    ErrorGuard() { dbus_error_init(&error); }
    ~ErrorGuard() { dbus_error_free(&error); }
};

Connection connect(const std::string& address) {
    ErrorGuard err;
    if (address.empty()) {
        // A private connection, so closing it here cannot disturb anyone else's.
        DBusConnection* c = dbus_bus_get_private(DBUS_BUS_SYSTEM, &err.error);
        if (!c) return Connection(nullptr, {true});
        // By default libdbus ends the whole process when a bus connection is lost.
        dbus_connection_set_exit_on_disconnect(c, false);
        return Connection(c, {true});
    }
    DBusConnection* c = dbus_connection_open_private(address.c_str(), &err.error);
    if (!c) return Connection(nullptr, {true});
    Connection conn(c, {true});
    dbus_connection_set_exit_on_disconnect(c, false);
    // Opening by address does not introduce the client to the bus, which dbus_bus_get_private does
    // by itself; a bus expects this before other messages.
    if (!dbus_bus_register(c, &err.error)) return Connection(nullptr, {true});
    return conn;
}

// logind says PrepareForSleep(true) before suspending and PrepareForSleep(false) after.
void watch(const PowerWatch& w, std::stop_token stop) {
    Connection conn = connect(w.busAddress);
    if (!conn) return;  // no bus: nothing to watch on this system
    ErrorGuard err;
    dbus_bus_add_match(conn.get(), "type='signal',interface='org.freedesktop.login1.Manager',member='PrepareForSleep'",
                       &err.error);
    if (dbus_error_is_set(&err.error)) return;
    // Wakes now and then to see whether the owner wants the watch to end.
    while (!stop.stop_requested() && dbus_connection_read_write(conn.get(), 200)) {
        while (DBusMessage* msg = dbus_connection_pop_message(conn.get())) {
            std::unique_ptr<DBusMessage, void (*)(DBusMessage*)> guard(msg, dbus_message_unref);
            if (dbus_message_is_signal(msg, DBUS_INTERFACE_LOCAL, "Disconnected")) return;
            if (!dbus_message_is_signal(msg, "org.freedesktop.login1.Manager", "PrepareForSleep")) continue;
            dbus_bool_t sleeping = true;
            ErrorGuard argErr;
            // Only a readable "false" is a resume; "true" announces the sleep.
            if (dbus_message_get_args(msg, &argErr.error, DBUS_TYPE_BOOLEAN, &sleeping, DBUS_TYPE_INVALID) && !sleeping
                && w.onResume) {
                w.onResume();
            }
        }
    }
}

}  // namespace

std::jthread startPowerWatch(PowerWatch w) {
    dbus_threads_init_default();
    // Destroying the jthread requests the stop and joins, which may take one 200 ms wait plus a
    // running callback.
    return std::jthread([w = std::move(w)](std::stop_token stop) { watch(w, stop); });
}

}  // namespace velunar::platform
