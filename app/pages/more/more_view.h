#pragma once
// The More tab: a title and one card of entries, top to bottom: proxy mode, account, daily
// rewards, devices, orders, group purchase (when offered), online support, language and
// website. Every entry is a button named by its text.

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

class MoreController;
class QLabel;

class MoreEntryRow final : public QAbstractButton {
    Q_OBJECT
public:
    explicit MoreEntryRow(QWidget* parent = nullptr);
    void setEntryText(const QString& text);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
};

// A setting that is on or off: its text and a switch, toggled by click, Space or Enter.
class MoreSwitchRow final : public QAbstractButton {
    Q_OBJECT
public:
    explicit MoreSwitchRow(QWidget* parent = nullptr);
    void setEntryText(const QString& text);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

class MoreView final : public QWidget {
    Q_OBJECT
public:
    enum Entry { kMode, kAccount, kDailyRewards, kDevices, kOrders, kGroupBuy, kSupport, kLanguage, kWebsite, kCount };

    explicit MoreView(MoreController* controller, QWidget* parent = nullptr);

    MoreController* controller() const { return m_controller; }
    MoreEntryRow* entry(Entry e) const { return m_rows[e]; }
    QLabel* title() const { return m_title; }
    // App settings.
    QLabel* settingsTitle() const { return m_settingsTitle; }
    MoreSwitchRow* autoConnectSwitch() const { return m_autoConnect; }
    MoreSwitchRow* startAtLoginSwitch() const { return m_startAtLogin; }
    MoreEntryRow* diagnosticsEntry() const { return m_diagnostics; }

private:
    void applyTexts();
    void refresh();

    QPointer<MoreController> m_controller;
    QLabel* m_title = nullptr;
    QLabel* m_desc = nullptr;
    MoreEntryRow* m_rows[kCount] = {};
    QWidget* m_groupLine = nullptr;
    QLabel* m_settingsTitle = nullptr;
    MoreSwitchRow* m_autoConnect = nullptr;
    MoreSwitchRow* m_startAtLogin = nullptr;
    QWidget* m_startAtLoginLine = nullptr;
    MoreEntryRow* m_diagnostics = nullptr;
    int m_seen = -1;
};
