#pragma once
// The card at the top of the home list, chosen from the stored state: the free-trial offer,
// the sign-in invitation, the renewal reminder, or the membership with its time left.
// Rebuilt on the controller's "updateHeader"; card buttons act at once and then ignore taps
// for three seconds.

#include <QPointer>
#include <QWidget>

#include <functional>

class HomeController;
class QLabel;
class QPushButton;

class HeaderSection final : public QWidget {
    Q_OBJECT
public:
    enum class Kind { freeTrial, signIn, renewal, membership };
    Q_ENUM(Kind)

    explicit HeaderSection(HomeController* controller, QWidget* parent = nullptr);

    // Which card the stored state calls for.
    static Kind kindNow();

    Kind kind() const { return m_kind; }
    QWidget* card() const { return m_card; }
    // The card's button (none on the membership card).
    QPushButton* button() const { return m_button; }
    // Membership card: its "Daily Rewards" button, which opens the check-in screen.
    QPushButton* checkInButton() const { return m_checkIn; }
    // Membership card: the remaining time as shown, e.g. "1 Days" or "23 h 59 mins".
    QString remainingText() const { return m_remaining; }

    void refresh();

protected:
    void changeEvent(QEvent* event) override;

private:
    QWidget* buildActionCard(const QString& text, const QString& buttonText, const QColor& buttonColor,
                             const std::function<void()>& action);
    QWidget* buildMembershipCard();

    QPointer<HomeController> m_controller;
    QPointer<QWidget> m_card;
    QPointer<QPushButton> m_button;
    QPointer<QPushButton> m_checkIn;
    Kind m_kind = Kind::signIn;
    QString m_remaining;
    std::function<void()> m_login;
    std::function<void()> m_renew;
    std::function<void()> m_dailyRewards;
};
