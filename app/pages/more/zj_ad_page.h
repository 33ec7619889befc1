#pragma once
// "/zjAd" ("Ads Trial"): rewarded video ads have no desktop component, so the page is its
// title and a line saying so. Nothing on the desktop opens it.

#include <QWidget>

class ZjAdPage final : public QWidget {
    Q_OBJECT
public:
    explicit ZjAdPage(QWidget* parent = nullptr);
};
