#pragma once
// Whether the platform's secret service can keep a secret right now without asking the
// user: a store that would show an unlock or create-keyring prompt counts as unusable,
// because a prompt nobody answers holds every job until it times out.

#include <QCoroTask>
#include <QString>

#include <chrono>

namespace tressel {

struct SecretServiceState {
    bool usable = false;
    QString reason;  // why not, for the trace
};

QCoro::Task<SecretServiceState> probeSecretService(std::chrono::milliseconds limit);

}  // namespace tressel
