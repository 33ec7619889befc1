#pragma once
// The page shell's controller: follows connectivity and observes no ids.

#include "tressel_utils/network_status_manager.h"

class IndexController final : public NetworkMixin {
    Q_OBJECT
public:
    explicit IndexController(QObject* parent = nullptr) : NetworkMixin(parent) {}
};
