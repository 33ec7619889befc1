#pragma once
// The analytics SDK's default app. The desktop build has no SDK to start; the step stays
// in its place in start-up and completes at once.

#include <QCoroTask>

class FirebaseInit final {
public:
    static QCoro::Task<void> initializeApp() { co_return; }
    FirebaseInit() = delete;
};
