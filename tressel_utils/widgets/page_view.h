#pragma once
// Pages side by side, one page wide window on them. Pages are built the first time they
// come into view and then kept. Every change of position is published as a scroll update,
// which is what starts and stops the pages inside.

#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

class QVariantAnimation;

class PageView final : public QWidget {
    Q_OBJECT
public:
    using PageBuilder = std::function<QWidget*(int index)>;

    explicit PageView(QWidget* parent = nullptr);
    PageView(int count, PageBuilder builder, QWidget* parent = nullptr);

    // Replaces the pages; built pages are dropped.
    void setPages(int count, PageBuilder builder);
    int count() const { return int(m_pages.size()); }

    // Position in pages: 1.5 is half-way between page 1 and page 2.
    double position() const { return m_position; }
    // The position rounded to the nearest page.
    int currentPage() const;
    // Null until the page has been in view.
    QWidget* pageWidget(int index) const;

    // Out-of-range indexes are ignored.
    void jumpToPage(int index);
    void animateToPage(int index, int durationMs = 300);
    // An arbitrary position (drags, tests), clamped to the pages.
    void setPosition(double page);
    // One scroll update at the current position after the next frame, without a move: a
    // shell calls it once so the page it opens on starts (creation alone starts no page).
    void announcePosition();

Q_SIGNALS:
    // One scroll update of this view. A page built by this very change hears it after its
    // first frame, so jumping to a page shown for the first time still reaches it.
    void scrollUpdated(double position);
    void currentPageChanged(int index);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void moveTo(double page);
    bool layoutPages();
    void publish();
    void publishAfterFrame();

    PageBuilder m_builder;
    std::vector<QPointer<QWidget>> m_pages;
    double m_position = 0.0;
    int m_lastCurrent = 0;
    bool m_publishPending = false;
    QPointer<QVariantAnimation> m_animation;
};
