#pragma once
// The connect bar floating over the bottom of the home list: the selected node's flag,
// country and name, and the connect button in one of its states. It follows the controller's
// "updateConnect" and is hidden while no node is selected.

#include "app/pages/home/widgets/tap_item.h"

#include <QCoroTask>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

class HomeController;
class QLabel;
class QPropertyAnimation;
class QVariantAnimation;

class ConnectButton final : public QPushButton {
    Q_OBJECT
    Q_PROPERTY(int buttonWidth READ buttonWidth WRITE setButtonWidth)
public:
    enum class State { idle, working, connected, switching };
    Q_ENUM(State)

    static constexpr int kWideWidth = 148;
    static constexpr int kNarrowWidth = 48;
    static constexpr int kHeight = 44;
    static constexpr int kResizeMs = 300;

    explicit ConnectButton(QWidget* parent = nullptr);

    State state() const { return m_state; }
    // Changes colours and text at once and the width over kResizeMs.
    void setState(State state);
    bool isWide() const { return m_state == State::idle || m_state == State::connected; }
    int targetWidth() const { return isWide() ? kWideWidth : kNarrowWidth; }

    int buttonWidth() const { return width(); }
    void setButtonWidth(int width);
    QPropertyAnimation* widthAnimation() const { return m_widthAnimation; }

    // Re-reads the texts in the current language.
    void retranslate();

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QPropertyAnimation* m_widthAnimation;
    QVariantAnimation* m_spin;
    qreal m_angle = 0;
    State m_state = State::idle;
    bool m_restoreFocus = false;
};

class ConnectBar final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 72;
    // The wait between the tap and the connect or disconnect.
    static constexpr int kTapDelayMs = 500;

    ConnectBar(HomeController* controller, QWidget* parent = nullptr);

    ConnectButton* button() const { return m_button; }
    bool isBusy() const { return m_busy; }
    QLabel* countryLabel() const { return m_country; }
    QLabel* nameLabel() const { return m_name; }
    // How long the tunnel has been up ("01:02:03"); hidden while it is down.
    QLabel* durationLabel() const { return m_duration; }
    static QString formatDuration(qint64 ms);

    // Reads the controller's state now (it otherwise follows in the next frame).
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QCoro::Task<void> onTap();
    void setBusy(bool busy);
    void scheduleRefresh();
    void refreshDuration();

    QPointer<HomeController> m_controller;
    QLabel* m_flag = nullptr;
    QLabel* m_country = nullptr;
    QLabel* m_name = nullptr;
    QLabel* m_duration = nullptr;
    QTimer* m_tick = nullptr;
    ConnectButton* m_button = nullptr;
    bool m_busy = false;
    bool m_dirty = false;
    int m_value = -1;
};
