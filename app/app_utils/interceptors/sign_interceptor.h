#pragma once
// Encrypts the parameters of every POST into {"signature": ...}, keeping the plain parameters
// so a retry is encrypted afresh; signs the user out when a reply's body code is 401.

#include "common_utils/network/http_types.h"

class SignInterceptor final : public Interceptor {
public:
    static constexpr const char* kOriginalData = "_signOriginalData";

    QCoro::Task<void> onRequest(HttpRequest& request) override;
    QCoro::Task<void> onReply(const HttpRequest& request, HttpReply& reply) override;
};
