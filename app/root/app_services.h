#pragma once
// The services that outlive every page, made once by the app's entry and handed to the page
// registrations, whose route factories pass them on to controllers' constructors. Screens
// never reach a service through another page's controller.

class ConnectionService;
class NodeLatency;
class QObject;

struct AppServices {
    // The tunnel: connect, switch, disconnect, status.
    ConnectionService* connection = nullptr;
    // Connect times of the nodes, measured in the background.
    NodeLatency* latency = nullptr;

    // The app's own services, children of owner (they live as long as it does).
    static AppServices create(QObject* owner);
};
