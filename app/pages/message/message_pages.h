#pragma once
// The message list (the shell's "Notifications" tab and "/message") and "/messageDetail".
// The detail's body is outside input: it is shown as inert rich text, links are handed to the
// system browser, and the view fetches nothing (no remote images, no scripts).

#include "app/pages/message/message_controller.h"
#include "tressel_utils/widgets/base_page_state.h"

#include <QPointer>
#include <QTextBrowser>
#include <QUrl>
#include <QWidget>

#include <functional>

class QLabel;
class QVBoxLayout;
class PullToRefreshArea;
class RefreshController;

// One row: unread dot, title, grey subtitle, chevron. Enter, Space or a click opens it.
class MessageRow final : public QWidget {
    Q_OBJECT
public:
    MessageRow(const Message& message, QWidget* parent = nullptr);
    bool unreadDot() const { return m_unread; }

Q_SIGNALS:
    void activated();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool m_unread = false;
};

class MessageListView final : public QWidget {
    Q_OBJECT
public:
    MessageListView(MessageController* controller, bool showBack, QWidget* parent = nullptr);
    QList<MessageRow*> rows() const;
    PullToRefreshArea* area() const { return m_area; }
    void rebuild();

private:
    QPointer<MessageController> m_controller;
    PullToRefreshArea* m_area = nullptr;
    RefreshController* m_refresh = nullptr;
    QWidget* m_list = nullptr;
    QVBoxLayout* m_listLayout = nullptr;
    int m_value = -1;
};

// The shell's fourth tab.
class MessageDesktopPage final : public BasePageState<MessageController> {
    Q_OBJECT
public:
    explicit MessageDesktopPage(std::optional<int> pageIndex, QWidget* parent = nullptr);
    std::optional<int> pageIndex() const override { return m_pageIndex; }

protected:
    MessageController* createController() override { return new MessageController; }
    QWidget* providerStateBuild(MessageController* controller) override;

private:
    std::optional<int> m_pageIndex;
};

// The body view: never navigates, never loads a resource from anywhere.
class InertTextBrowser final : public QTextBrowser {
    Q_OBJECT
public:
    explicit InertTextBrowser(QWidget* parent = nullptr);
    // Tests count what the view would have fetched (always nothing).
    int resourceRequests() const { return m_requests; }

protected:
    QVariant loadResource(int type, const QUrl& name) override;

private:
    int m_requests = 0;
};

class MessageDetailView final : public QWidget {
    Q_OBJECT
public:
    explicit MessageDetailView(MessageDetailController* controller, QWidget* parent = nullptr);
    InertTextBrowser* body() const { return m_body; }
    QLabel* titleLabel() const { return m_title; }
    void rebuild();

private:
    QPointer<MessageDetailController> m_controller;
    QLabel* m_title = nullptr;
    QLabel* m_time = nullptr;
    InertTextBrowser* m_body = nullptr;
};

namespace MessagePages {
// "/message", "/messageDetail" and the shell's "Notifications" tab.
void registerPages();
}  // namespace MessagePages
