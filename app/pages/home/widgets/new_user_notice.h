#pragma once
// The notice of the first connect press after installation: a close icon, the title, the
// advice not to run other VPNs alongside, and a close button. Both close it.

#include <QWidget>

class QLabel;
class QPushButton;
class QToolButton;

class NewUserNotice final : public QWidget {
    Q_OBJECT
public:
    explicit NewUserNotice(QWidget* parent = nullptr);
    QToolButton* closeIcon() const { return m_closeIcon; }
    QPushButton* closeButton() const { return m_closeButton; }
    QLabel* title() const { return m_title; }
    QLabel* text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void close();

    QToolButton* m_closeIcon;
    QPushButton* m_closeButton;
    QLabel* m_title;
    QLabel* m_text;
};
