/*
 * Holds a route's fixed data and its transition status; animationStatusChanged fires only on a
 * real change, after the new status is stored.
 */
#include "tressel_utils/route.h"

Route::Route(QString name, QVariant arguments, bool popup, QObject* parent)
    : QObject(parent), m_name(std::move(name)), m_arguments(std::move(arguments)), m_popup(popup) {}

void Route::setAnimationStatus(AnimationStatus status) {
    if (status == m_status) return;
    m_status = status;
    Q_EMIT animationStatusChanged(status);
}
