#pragma once
// A vertical scroll area with pull-to-refresh: at the top, dragging the content down (mouse
// or touch) or scrolling up further (wheel, touchpad) pulls a header into view; letting go
// past the mark starts a refresh through the RefreshController, and the header stays until
// the refresh has finished. F5 (and Ctrl+R) on the page do the same without a pull.

#include "common_widgets/refresh_controller.h"

#include <QPoint>
#include <QPointer>
#include <QScrollArea>
#include <QString>

#include <functional>

class FadingCircleSpinner;
class QHBoxLayout;
class QLabel;
class QTimer;
class QVariantAnimation;

// The header's texts, in the current language.
struct PullToRefreshTexts {
    QString pulling;  // not far enough yet
    QString armed;    // letting go now refreshes
    QString refreshing;
    QString done;
    QString noMore;
    QString failed;
    QString lastUpdated;  // "%T" stands for the time of the last refresh
    bool showLastUpdated = true;
};

class PullToRefreshArea final : public QScrollArea {
    Q_OBJECT
public:
    enum class Phase { idle, pulling, armed, refreshing, finished };
    Q_ENUM(Phase)

    static constexpr int kTriggerDistance = 64;
    static constexpr int kMaxPull = 140;
    static constexpr int kRefreshingHeight = 60;
    static constexpr int kResultMs = 600;

    // Where the texts come from: the app's start-up settings once they are installed,
    // otherwise the same keys read here.
    static void setTextsProvider(std::function<PullToRefreshTexts()> provider);
    static PullToRefreshTexts texts();

    explicit PullToRefreshArea(QWidget* parent = nullptr);
    ~PullToRefreshArea() override;

    void setRefreshController(RefreshController* controller);
    RefreshController* refreshController() const { return m_controller; }

    Phase phase() const { return m_phase; }
    int pullDistance() const { return m_pull; }
    QLabel* headerLabel() const { return m_title; }
    QLabel* lastUpdatedLabel() const { return m_updated; }

    // A pull of `distance` pixels and its release, as a drag would do it.
    void pullAndRelease(int distance);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    bool atTop() const;
    void setPull(int distance);
    void animatePullTo(int distance);
    void release();
    void onStateChanged(RefreshController::State state);
    void setPhase(Phase phase);
    void updateTexts();
    void layoutHeader();
    void cancelPressOn(QWidget* target);

    QPointer<RefreshController> m_controller;
    QWidget* m_header = nullptr;
    QHBoxLayout* m_row = nullptr;
    QPointer<FadingCircleSpinner> m_spinner;
    QLabel* m_title = nullptr;
    QLabel* m_updated = nullptr;
    Phase m_phase = Phase::idle;
    int m_pull = 0;
    QVariantAnimation* m_animation = nullptr;
    QTimer* m_wheelIdle = nullptr;
    QTimer* m_resultTimer = nullptr;
    // Drag state.
    bool m_pressed = false;
    bool m_cancelling = false;  // our own release to the pressed child must not end the drag
    bool m_dragging = false;
    QPoint m_pressGlobal;
    QPointer<QWidget> m_pressTarget;
    bool m_filtering = false;
};
