#include "secret_service_probe.h"

namespace tressel {

// Platforms whose credential store never prompts for a plain read or write.
QCoro::Task<SecretServiceState> probeSecretService(std::chrono::milliseconds) {
    co_return SecretServiceState{true, {}};
}

}  // namespace tressel
