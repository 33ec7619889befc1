#pragma once
// Membership time left as the header card shows it: whole days from one day on, below that
// whole hours and the minutes left over.

#include <QString>
#include <QtGlobal>

class S;

struct RemainingTime {
    qint64 days = 0;
    qint64 hours = 0;
    qint64 minutes = 0;

    bool inDays() const { return days >= 1; }

    // From milliseconds until the expiry; negative counts as nothing left.
    static RemainingTime fromMs(qint64 msLeft);

    // "23 h 59 mins" (hours form only; the days form is laid out by the card itself).
    QString hoursText(const S& s) const;
    // What a screen reader hears for either form, e.g. "1 Days" or "23 h 59 mins".
    QString spokenText(const S& s) const;
};
