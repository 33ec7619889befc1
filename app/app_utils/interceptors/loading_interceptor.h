#pragma once
// Shows the loading overlay while a call runs, unless the call is marked "no-loading"; any
// reply or error closes it (overlapping calls share one overlay).

#include "common_utils/network/http_types.h"

#include <memory>

// The overlay service as the pipeline needs it.
class LoadingDisplay {
public:
    virtual ~LoadingDisplay() = default;
    virtual void showLoading() = 0;
    virtual bool anyOverlayShown() const = 0;
    virtual QCoro::Task<void> dismissLoading() = 0;
};

class LoadingInterceptor final : public Interceptor {
public:
    explicit LoadingInterceptor(std::shared_ptr<LoadingDisplay> overlay) : m_overlay(std::move(overlay)) {}

    QCoro::Task<void> onRequest(HttpRequest& request) override;
    QCoro::Task<void> onReply(const HttpRequest& request, HttpReply& reply) override;
    QCoro::Task<std::optional<HttpReply>> onError(const HttpRequest& request, HttpError& error) override;

private:
    QCoro::Task<void> close();

    std::shared_ptr<LoadingDisplay> m_overlay;
};
