/*
 * Raises the overlay for requests not marked "no-loading" and lowers it through close() after a
 * reply or an error; close() never looks at the request, so a marked call also takes down an
 * overlay that is up.
 */
#include "app/app_utils/interceptors/loading_interceptor.h"

QCoro::Task<void> LoadingInterceptor::onRequest(HttpRequest& request) {
    if (!request.hasExtra("no-loading")) {
        m_overlay->showLoading();
    }
    co_return;
}

QCoro::Task<void> LoadingInterceptor::close() {
    auto overlay = m_overlay;  // kept alive across the wait
    if (overlay->anyOverlayShown()) {
        co_await overlay->dismissLoading();
    }
}

QCoro::Task<void> LoadingInterceptor::onReply(const HttpRequest&, HttpReply&) {
    co_await close();
}

QCoro::Task<std::optional<HttpReply>> LoadingInterceptor::onError(const HttpRequest&, HttpError&) {
    co_await close();
    co_return std::nullopt;
}
