#pragma once
// One entry of a navigation stack, as the lifecycle machinery sees it: its name, its
// arguments, whether it covers only part of the page below, and its transition.

#include <QObject>
#include <QString>
#include <QVariant>

class Route : public QObject {
    Q_OBJECT
public:
    enum class AnimationStatus { dismissed, forward, reverse, completed };
    Q_ENUM(AnimationStatus)

    // A pop-up route (dialog, sheet, menu) leaves the page below partly visible.
    Route(QString name, QVariant arguments, bool popup, QObject* parent = nullptr);

    const QString& name() const { return m_name; }
    const QVariant& arguments() const { return m_arguments; }
    bool isPopup() const { return m_popup; }

    AnimationStatus animationStatus() const { return m_status; }
    void setAnimationStatus(AnimationStatus status);

Q_SIGNALS:
    void animationStatusChanged(Route::AnimationStatus status);

private:
    QString m_name;
    QVariant m_arguments;
    bool m_popup;
    AnimationStatus m_status = AnimationStatus::dismissed;
};

// Told about changes of a navigation stack.
class NavigatorObserver {
public:
    virtual ~NavigatorObserver() = default;
    virtual void didPush(Route* route, Route* previousRoute) = 0;
    virtual void didPop(Route* route, Route* previousRoute) = 0;
    virtual void didRemove(Route* route, Route* previousRoute) = 0;
    virtual void didReplace(Route* newRoute, Route* oldRoute) {
        Q_UNUSED(newRoute);
        Q_UNUSED(oldRoute);
    }
};
