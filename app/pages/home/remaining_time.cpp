/*
 * Divides a millisecond span down to whole units, then joins them with localized unit words for
 * display and screen readers.
 */
#include "app/pages/home/remaining_time.h"

#include "app_assets/s.h"

namespace {
constexpr qint64 kMinuteMs = 60'000;
constexpr qint64 kHourMs = 60 * kMinuteMs;
constexpr qint64 kDayMs = 24 * kHourMs;
}  // namespace

RemainingTime RemainingTime::fromMs(qint64 msLeft) {
    RemainingTime t;
    if (msLeft <= 0) return t;
    t.days = msLeft / kDayMs;
    // Hours count the whole span, not what is left after days: 90,000,000 ms gives days 1, hours
    // 25, minutes 0.
    t.hours = msLeft / kHourMs;
    t.minutes = (msLeft % kHourMs) / kMinuteMs;
    return t;
}

QString RemainingTime::hoursText(const S& s) const {
    return QStringLiteral("%1 %2 %3 %4").arg(hours).arg(s.hours()).arg(minutes).arg(s.mins());
}

QString RemainingTime::spokenText(const S& s) const {
    if (!inDays()) return hoursText(s);
    QStringList parts;
    if (!s.remaining().isEmpty()) parts << s.remaining();
    parts << QString::number(days) << s.days();
    return parts.join(QLatin1Char(' '));
}
