#pragma once
// The password-recovery screen: an app bar with an empty title whose back arrow leaves from
// any step, and the view of the current step, centred at 400 to 600 points wide.

#include <QPointer>
#include <QWidget>

class CodeCells;
class ForgetController;
class PrimaryButton;
class QLabel;
class QStackedWidget;
class SimpleAppBar;
class TextField;

class ForgetPage final : public QWidget {
    Q_OBJECT
public:
    explicit ForgetPage(ForgetController* controller, QWidget* parent = nullptr);

    ForgetController* controller() const { return m_controller; }
    int visibleStep() const;  // 0, 1, 2
    SimpleAppBar* appBar() const { return m_appBar; }
    TextField* emailField() const { return m_email; }
    CodeCells* codeCells() const { return m_code; }
    TextField* passwordField() const { return m_password; }
    TextField* passwordAgainField() const { return m_passwordAgain; }
    PrimaryButton* continueButton(int step) const { return m_continue[step]; }
    QLabel* stepText(int step) const { return m_text[step]; }
    QWidget* formColumn() const { return m_column; }

private:
    void showStep();
    void retranslate();

    QPointer<ForgetController> m_controller;
    SimpleAppBar* m_appBar = nullptr;
    QWidget* m_column = nullptr;
    QStackedWidget* m_steps = nullptr;
    QLabel* m_title[3] = {};
    QLabel* m_text[3] = {};
    PrimaryButton* m_continue[3] = {};
    TextField* m_email = nullptr;
    QLabel* m_accept = nullptr;
    CodeCells* m_code = nullptr;
    TextField* m_password = nullptr;
    TextField* m_passwordAgain = nullptr;
};
