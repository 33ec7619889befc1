#pragma once
// "/webView": the desktop has no embedded browser, so the page hands the address to the
// system browser when it first shows and stays as the place to open it again. An address
// that cannot be opened (no scheme, not a web address, the browser refused) turns the body
// into the failure view: "页面加载失败", the address below it, and "重新加载".

#include <QWidget>

class QLabel;
class QPushButton;
class QStackedWidget;

class WebViewPage final : public QWidget {
    Q_OBJECT
public:
    WebViewPage(QString title, QString url, QWidget* parent = nullptr);

    QString title() const { return m_title; }
    QString url() const { return m_url; }
    bool hasFailed() const;
    int loadCount() const { return m_loads; }
    QPushButton* openButton() const { return m_open; }
    QPushButton* reloadButton() const { return m_reload; }

    // Hands the address to the browser; shows the failure view when that fails.
    void load();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QString m_title;
    QString m_url;
    QStackedWidget* m_stack = nullptr;
    QWidget* m_opened = nullptr;
    QWidget* m_failed = nullptr;
    QPushButton* m_open = nullptr;
    QPushButton* m_reload = nullptr;
    int m_loads = 0;
    bool m_started = false;
};
