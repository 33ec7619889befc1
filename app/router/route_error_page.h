#pragma once
// The page for a location that matches no route (or whose arguments cannot build one).

#include <QWidget>

class RouteErrorPage final : public QWidget {
    Q_OBJECT
public:
    explicit RouteErrorPage(const QString& location, QWidget* parent = nullptr);
    QString location() const { return m_location; }

private:
    QString m_location;
};
