/*
 * Maps each result kind to its route name and its text keys through one table. The name and key
 * getters search it by kind and fromName() searches it by name, so a name written into a route
 * comes back as the same kind.
 */
#include "app/pages/account/result_type.h"

namespace {
struct Row {
    ResultType type;
    const char* name;
    const char* title;
    const char* description;
};
constexpr Row kRows[] = {
    {ResultType::setAccountSuccess, "setAccountSuccess", "set_account", "account_setup_success"},
    {ResultType::changePwdSuccess, "changePwdSuccess", "password_settings", "password_change_success"},
    {ResultType::setEmailSuccess, "setEmailSuccess", "set_email", "email_set_success"},
    {ResultType::changeEmailSuccess, "changeEmailSuccess", "change_email", "email_change_success"},
    {ResultType::setMobileSuccess, "setMobileSuccess", "set_phone", "phone_set_success"},
    {ResultType::changeMobileSuccess, "changeMobileSuccess", "change_phone", "phone_change_success"},
};
// Searches by kind, so the order of the rows is free except for the first, which also answers for
// a kind without a row.
const Row& row(ResultType type) {
    for (const Row& r : kRows) {
        if (r.type == type) return r;
    }
    return kRows[0];
}
}  // namespace

// A new kind needs an enum value, a table row, an entry here and a larger size in the declaration.
const ResultType ResultTypes::all[6] = {ResultType::setAccountSuccess,  ResultType::changePwdSuccess,
                                        ResultType::setEmailSuccess,    ResultType::changeEmailSuccess,
                                        ResultType::setMobileSuccess,   ResultType::changeMobileSuccess};

QString ResultTypes::name(ResultType type) {
    return QString::fromLatin1(row(type).name);
}

std::optional<ResultType> ResultTypes::fromName(const QString& name) {
    // The comparison is exact and case-sensitive: "setEmailSuccess" is found, "SetEmailSuccess"
    // gives none.
    for (const Row& r : kRows) {
        if (name == QLatin1String(r.name)) return r.type;
    }
    return std::nullopt;
}

QString ResultTypes::titleKey(ResultType type) {
    return QString::fromLatin1(row(type).title);
}

QString ResultTypes::descriptionKey(ResultType type) {
    return QString::fromLatin1(row(type).description);
}
