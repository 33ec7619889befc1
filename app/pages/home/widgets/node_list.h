#pragma once
// The node part of the home list: the "Location" title, one expandable group per country
// (or the empty card while there are none), and the favorites row. Widgets are kept and
// updated in place when the controller's lists change, so a refresh of a long list does not
// build it anew; rows of a group exist only while the group is open.

#include "app/app_utils/latency/node_latency.h"
#include "app/model/node.h"
#include "app/pages/home/widgets/tap_item.h"

#include <QPointer>
#include <QWidget>

#include <vector>

class HomeController;
class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class QHBoxLayout;

// One node of an open group: flag, country, name, and the favorite heart.
class NodeRow final : public TapItem {
    Q_OBJECT
public:
    static constexpr int kHeight = 52;

    NodeRow(HomeController* controller, QWidget* parent = nullptr);
    void setNode(const Node& node);
    const Node& node() const { return m_node; }
    QToolButton* heart() const { return m_heart; }
    // The connect time shown at the right ("Timeout" when unreachable; nothing unmeasured).
    QString figureText() const;
    void refreshFigure();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void updateHeart();

    QPointer<HomeController> m_controller;
    Node m_node;
    QToolButton* m_heart;
};

// The always visible part of a group: flag, country and the "Fastest Speed" subtitle.
class GroupHeader final : public TapItem {
    Q_OBJECT
public:
    static constexpr int kHeight = 60;
    explicit GroupHeader(QWidget* parent = nullptr);
    void setContent(const std::optional<QString>& flag, const QString& country, bool expanded);
    // The group's best figure: none while nothing is measured; an empty figure when every
    // measured node was unreachable.
    void setBest(std::optional<std::optional<int>> best);
    QString figureText() const;
    // The part a tap on which connects (flag, name, subtitle); the rest expands.
    QRect leadingRect() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    std::optional<QString> m_flag;
    QString m_country;
    bool m_expanded = false;
    std::optional<std::optional<int>> m_best;
};

class CountryGroupItem final : public QWidget {
    Q_OBJECT
public:
    CountryGroupItem(HomeController* controller, QWidget* parent = nullptr);

    // The group at a list position; rows are built, reused or dropped to match. `nodes` is the
    // controller's group at that position, read from there again later.
    void setGroup(int index, const QString& country, const FastestPick::Refs& nodes, bool expanded);
    int index() const { return m_index; }
    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    GroupHeader* header() const { return m_header; }
    QToolButton* expandButton() const { return m_expand; }
    int rowCount() const { return int(m_rows.size()); }
    NodeRow* row(int i) const { return m_rows.at(size_t(i)); }
    // Re-reads the figures of the header and the open rows.
    void refreshFigures();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void onHeaderTapped();
    void syncRows();
    // The group's nodes, read from the controller's map: a copy per group would hold the
    // whole list a second time.
    const FastestPick::Refs& nodes() const;

    QPointer<HomeController> m_controller;
    GroupHeader* m_header;
    QToolButton* m_expand;
    QWidget* m_rowsBox;
    QVBoxLayout* m_rowsLayout;
    std::vector<NodeRow*> m_rows;
    QString m_country;
    int m_index = -1;
    bool m_expanded = false;
};

// "Location" and the country groups, or the empty card.
class NodeListSection final : public QWidget {
    Q_OBJECT
public:
    explicit NodeListSection(HomeController* controller, QWidget* parent = nullptr);

    void refresh();
    int groupCount() const { return int(m_groups.size()); }
    CountryGroupItem* group(int i) const { return m_groups.at(size_t(i)); }
    QLabel* title() const { return m_title; }
    QWidget* emptyCard() const { return m_empty; }
    QPushButton* emptyButton() const { return m_emptyButton; }
    // "Test Latency": measures every node now; disabled while a pass runs.
    QPushButton* latencyButton() const { return m_latencyButton; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void refreshLatencyButton();

    QPointer<HomeController> m_controller;
    QLabel* m_title;
    QWidget* m_empty;
    QLabel* m_emptyText;
    QPushButton* m_emptyButton;
    QPushButton* m_latencyButton;
    QVBoxLayout* m_groupsLayout;
    std::vector<CountryGroupItem*> m_groups;
};

// A favorite in the horizontal row: flag and name.
class FavoriteChip final : public TapItem {
    Q_OBJECT
public:
    FavoriteChip(HomeController* controller, QWidget* parent = nullptr);
    void setNode(const Node& node);
    const Node& node() const { return m_node; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<HomeController> m_controller;
    Node m_node;
};

class FavoritesSection final : public QWidget {
    Q_OBJECT
public:
    explicit FavoritesSection(HomeController* controller, QWidget* parent = nullptr);
    void refresh();
    int chipCount() const { return int(m_chips.size()); }
    FavoriteChip* chip(int i) const { return m_chips.at(size_t(i)); }

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<HomeController> m_controller;
    QLabel* m_title;
    QScrollArea* m_scroll;
    QWidget* m_strip;
    QHBoxLayout* m_stripLayout;
    std::vector<FavoriteChip*> m_chips;
};
