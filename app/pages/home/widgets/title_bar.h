#pragma once
// The home screen's top: the app logo in the middle, the notification icon with its unread
// dot on the right, and the announcement banner below.

#include "app/pages/home/widgets/tap_item.h"
#include "app_assets/app_assets.h"

#include <QPixmap>
#include <QPointer>
#include <QWidget>

class HomeController;
class QLabel;

class NotificationButton final : public TapItem {
    Q_OBJECT
public:
    explicit NotificationButton(QWidget* parent = nullptr);
    bool hasDot() const { return m_dot; }
    void setDot(bool dot);
    QSize sizeHint() const override { return {40, 40}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void retranslate();
    bool m_dot = false;
    QPixmap m_icon;  // drawn once per pixel ratio, not on every paint
};

class HomeTitleBar final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 60;
    explicit HomeTitleBar(HomeController* controller, QWidget* parent = nullptr);
    // The pictures it shows, as it asks for them (start-up draws them ahead on a worker).
    static QList<AppAssets::Wanted> pictures(qreal devicePixelRatio);
    NotificationButton* notificationButton() const { return m_bell; }
    QLabel* logo() const { return m_logo; }
    // Re-reads the unread mark.
    void refresh();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<HomeController> m_controller;
    QLabel* m_logo;
    NotificationButton* m_bell;
};

// One line of the announcement the display configuration names; hidden without one.
class AnnouncementBanner final : public TapItem {
    Q_OBJECT
public:
    static constexpr int kHeight = 28;
    explicit AnnouncementBanner(HomeController* controller, QWidget* parent = nullptr);
    QString announcementId() const { return m_id; }
    void refresh();
    QSize sizeHint() const override { return {320, kHeight}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<HomeController> m_controller;
    QString m_id;
};
