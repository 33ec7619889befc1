#pragma once
// The shell's navigation rail: one button per tab, icon over label, labels always shown.
// Buttons are real push buttons named by their label, reachable with Tab and the arrow keys.

#include "app_assets/app_assets.h"

#include <QButtonGroup>
#include <QList>
#include <QWidget>

class QToolButton;

class NavigationRail final : public QWidget {
    Q_OBJECT
public:
    explicit NavigationRail(QWidget* parent = nullptr);

    int count() const { return int(m_buttons.size()); }
    int selectedIndex() const { return m_selected; }
    // Changes the selection without emitting destinationSelected.
    void setSelectedIndex(int index);
    QToolButton* button(int index) const { return m_buttons.value(index); }
    // Re-reads the labels in the current language.
    void retranslate();
    // The pictures a new rail shows, as it asks for them (start-up draws them ahead on a
    // worker): every tab's, and the first tab's selected one.
    static QList<AppAssets::Wanted> pictures(qreal devicePixelRatio);

Q_SIGNALS:
    void destinationSelected(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void addSelectedIcon(QToolButton* button, int index);

    QList<QToolButton*> m_buttons;
    QButtonGroup m_group;
    int m_selected = 0;
};
