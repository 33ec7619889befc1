#pragma once
// What the result screen ("/setResult") confirms: its title and description by kind.

#include <QString>

#include <optional>

enum class ResultType {
    setAccountSuccess,
    changePwdSuccess,
    setEmailSuccess,
    changeEmailSuccess,
    setMobileSuccess,
    changeMobileSuccess,
};

struct ResultTypes final {
    static QString name(ResultType type);
    // The kind named by a route argument; none for an unknown name.
    static std::optional<ResultType> fromName(const QString& name);
    static QString titleKey(ResultType type);
    static QString descriptionKey(ResultType type);
    static const ResultType all[6];

    ResultTypes() = delete;
};
