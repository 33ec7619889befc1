#pragma once
// The app's first frame on screen. Start-up holds it while the first screen is built; work
// the first frame does not need (the first signed request, the connectivity backend) is
// handed to whenShown() and runs once that frame has been painted. Until start-up holds a
// frame (tests, tools) everything runs at once.

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <functional>
#include <vector>

class FirstFrame final : public QObject {
    Q_OBJECT
public:
    static FirstFrame& instance();

    // A painted frame, or the time limit after the release, whichever comes first: a window
    // that stays hidden never paints, and the work must not wait for it for ever.
    static constexpr std::chrono::milliseconds kLimit{1000};

    bool isShown() const { return !m_held; }
    // Start-up: the first frame is being built.
    void hold();
    // Start-up: the frame is released; the next paint of `view` counts as shown (the window
    // may still be on its way to the screen). Without a view it counts at once.
    void release(QObject* view);
    // Runs `fn` now when the frame has been shown, else after it (a context gone by then
    // drops it).
    void whenShown(QObject* context, std::function<void()> fn);

    void resetForTesting();

Q_SIGNALS:
    void shown();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    FirstFrame() = default;
    void markShown();

    struct Pending {
        QPointer<QObject> context;
        bool hadContext = false;
        std::function<void()> fn;
    };
    bool m_held = false;
    bool m_queued = false;
    QPointer<QObject> m_view;
    QTimer* m_limit = nullptr;
    std::vector<Pending> m_pending;
};
