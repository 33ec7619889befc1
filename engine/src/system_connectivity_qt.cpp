/*
 * Supplies the Qt implementation of Connectivity, handing `parent` to its constructor.
 */
#include "engine/qt_services.h"

namespace tressel {

std::unique_ptr<Connectivity> makeSystemConnectivity(QObject* parent) {
    return std::make_unique<QtConnectivity>(parent);
}

}  // namespace tressel
