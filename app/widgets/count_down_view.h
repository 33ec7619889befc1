#pragma once
// The trailing control of a code field: "Get Code", then "Retry in 60s" … "Retry in 0s"
// while counting, then "Try Again". A tap asks the send action (the controller's code
// request); only a true answer starts the count, so a failed request can be retried at once.

#include <QCoroTask>
#include <QPushButton>

#include <functional>

class QTimer;

class CountDownView final : public QPushButton {
    Q_OBJECT
public:
    enum class State { idle, loading, completed };
    Q_ENUM(State)

    static constexpr int kSeconds = 60;

    using SendAction = std::function<QCoro::Task<bool>()>;

    explicit CountDownView(QWidget* parent = nullptr);
    ~CountDownView() override;

    void setSendAction(SendAction action) { m_send = std::move(action); }
    State state() const { return m_state; }
    int counter() const { return m_counter; }
    bool isSending() const { return m_sending; }

    // The length of one tick; one second except in tests.
    void setTickInterval(int ms);
    // Texts again in the current language.
    void retranslate();

    QSize sizeHint() const override;

Q_SIGNALS:
    void stateChanged(CountDownView::State state);
    // Every text the control shows, as it changes (the count included).
    void displayed(const QString& text);

protected:
    void changeEvent(QEvent* event) override;

private:
    QCoro::Task<void> onTapped();
    void start();
    void tick();
    void setState(State state);
    void refresh();

    SendAction m_send;
    State m_state = State::idle;
    int m_counter = 0;
    bool m_sending = false;
    QTimer* m_timer = nullptr;
};
