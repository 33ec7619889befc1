#pragma once
// The More tab's two sheets: the proxy mode and the interface language.

#include "app_assets/lang_type.h"

#include <QCoroTask>

#include <optional>

class MoreSheets final {
public:
    // Title "Proxy Mode", smart and global rows with their descriptions, the current one
    // ticked. A row answers true (smart) or false (global).
    static QCoro::Task<std::optional<bool>> presentModeSheet(bool smart);
    // Title "Language Settings", "简体中文" and "English", the current one ticked. A row
    // applies its language to the whole interface, ticks itself and closes the sheet.
    static QCoro::Task<void> presentLanguageSheet(LangType current);

    MoreSheets() = delete;
};
