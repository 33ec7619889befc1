#pragma once
// Frames of the view tree: work that changes what is shown (rebuilding observed parts,
// attaching new pages) is collected during one step of the event loop and done together in
// the next frame; callbacks that must not run while widgets are being rebuilt wait for the
// end of the frame.

#include <QObject>
#include <QPointer>

#include <functional>
#include <vector>

class FrameScheduler final : public QObject {
    Q_OBJECT
public:
    static FrameScheduler& instance();

    // True while the frame's build work runs.
    bool isBuilding() const { return m_building; }
    quint64 frameNumber() const { return m_frames; }

    // Callbacks are dropped when their owner is gone (a null owner drops them too).
    // Run during the next frame's build work. Work added while building runs in the same frame.
    void addBuildCallback(QObject* owner, std::function<void()> fn);
    // Run once after the next frame's build work (or the current frame's, while building).
    void addPostFrameCallback(QObject* owner, std::function<void()> fn);
    // A frame in the next step of the event loop; several requests make one frame.
    void scheduleFrame();
    // Runs the pending frame now, if one is scheduled.
    void flush();

Q_SIGNALS:
    void frameDone();

private:
    FrameScheduler() = default;
    void runFrame();

    struct Callback {
        QPointer<QObject> owner;
        std::function<void()> fn;
    };
    std::vector<Callback> m_build;
    std::vector<Callback> m_postFrame;
    bool m_building = false;
    bool m_scheduled = false;
    quint64 m_frames = 0;
};
