#pragma once
// The upgrade prompt: title, why, and "Update Now", which opens the download link in the
// browser and leaves the prompt open. Only the optional prompt has a close button.

#include <QWidget>

class QPushButton;
class QToolButton;

class UpgradePopupView final : public QWidget {
    Q_OBJECT
public:
    UpgradePopupView(QString link, bool forced, QWidget* parent = nullptr);

    bool isForced() const { return m_forced; }
    QPushButton* updateButton() const { return m_update; }
    // Null for the forced prompt.
    QToolButton* closeButton() const { return m_close; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_link;
    bool m_forced;
    QPushButton* m_update = nullptr;
    QToolButton* m_close = nullptr;
};
