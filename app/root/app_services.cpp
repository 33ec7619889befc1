/*
 * Makes the connection and latency services under one owner, which keeps them alive; the returned
 * struct only carries plain pointers and deletes nothing.
 */
#include "app/root/app_services.h"

#include "app/app_utils/connection/connection_service.h"
#include "app/app_utils/latency/node_latency.h"

AppServices AppServices::create(QObject* owner) {
    AppServices services;
    services.connection = new ConnectionService({}, owner);
    services.connection->setObjectName(QStringLiteral("connection"));
    services.latency = new NodeLatency({}, owner);
    services.latency->setObjectName(QStringLiteral("latency"));
    return services;
}
