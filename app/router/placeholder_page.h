#pragma once
// A plain page for a route whose screen is not built yet: an app bar with the route's
// path and a back button, and the path in the middle, so every route opens.

#include "tressel_utils/base_controller.h"

#include <QWidget>

class QLabel;
class QPushButton;

class PlaceholderController final : public BaseController {
    Q_OBJECT
public:
    using BaseController::BaseController;
};

// The app bar shared by simple pages: back button (when there is somewhere to go back
// to), title in the theme's 24 px / 600 primary colour, white background.
class SimpleAppBar final : public QWidget {
    Q_OBJECT
public:
    explicit SimpleAppBar(QString title, QWidget* parent = nullptr);
    void setTitle(const QString& title);
    QPushButton* backButton() const { return m_back; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLabel* m_title = nullptr;
    QPushButton* m_back = nullptr;
};

class PlaceholderPage final : public QWidget {
    Q_OBJECT
public:
    // `details` is shown under the path (the arguments the page was opened with).
    PlaceholderPage(QString path, QString details = QString(), QWidget* parent = nullptr);
    QString path() const { return m_path; }
    QString details() const { return m_details; }

private:
    QString m_path;
    QString m_details;
};
