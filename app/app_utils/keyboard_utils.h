#pragma once
// Input checks shared by the sign-in, registration, recovery and account forms. A failed
// check shows its toast and answers false.

#include <QString>

#include <functional>

class KeyboardUtils final {
public:
    KeyboardUtils() = delete;

    // At least 8 characters; otherwise the toast pwdLimit.
    static bool checkPwd(const QString& text);
    // A well-formed address (see isEmail); otherwise the toast emailCheck.
    static bool checkEmail(const QString& text);

    // The address rule alone, without a toast: a local part (dot-separated runs without
    // spaces, quotes, @ or < > ( ) [ ] \ . , ; :, or any quoted text), @, and a domain that is
    // either a bracketed four-group numeric literal or dot-terminated labels ending in at
    // least two ASCII letters.
    static bool isEmail(const QString& text);
    static constexpr int kMinPasswordLength = 8;

    // Takes keyboard focus away from the focused field before a form is submitted. The view
    // layer installs how (controllers know no widgets); without a handler nothing happens.
    static void unfocus();
    static void setUnfocusHandler(std::function<void()> handler);
    static bool hasUnfocusHandler();
};
