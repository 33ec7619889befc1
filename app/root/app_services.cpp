#include "app/root/app_services.h"

#include "app/app_utils/connection/connection_service.h"

AppServices AppServices::create(QObject* owner) {
    AppServices services;
    services.connection = new ConnectionService({}, owner);
    services.connection->setObjectName(QStringLiteral("connection"));
    return services;
}
