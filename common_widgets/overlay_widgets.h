#pragma once
// The overlays behind DialogUtils: each covers the host window with a mask and shows its
// content on top; modal ones keep the keyboard inside.

#include <QColor>
#include <QPointer>
#include <QStringList>
#include <QWidget>

class QVariantAnimation;
class QTimer;

// Lays text out in lines of at most width pixels; the last allowed line ends in an ellipsis
// when the text goes on.
QStringList wrapText(const QString& text, const QFont& font, int width, int maxLines);

class Overlay : public QWidget {
    Q_OBJECT
public:
    enum class Kind { toast, loading, dialog };

    Overlay(Kind kind, QWidget* host, bool modal, bool dismissOnMaskClick, QColor mask);
    ~Overlay() override;

    Kind kind() const { return m_kind; }
    bool isModal() const { return m_modal; }
    bool dismissOnMaskClick() const { return m_dismissOnMask; }
    // A screen may dim behind its own loading view (the default mask is the kind's).
    void setMaskColor(const QColor& mask) {
        m_mask = mask;
        update();
    }
    QColor maskColor() const { return m_mask; }
    // A toast the user must see through (a refused action's reason) ignores clicks on its mask.
    void setDismissOnMaskClick(bool on) { m_dismissOnMask = on; }
    // Where the content sits, in this overlay's coordinates.
    virtual QRect contentRect() const = 0;

    // Hides at once and deletes later; safe from the overlay's own handlers.
    void dismiss();
    void open();

Q_SIGNALS:
    void dismissed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    virtual void relayout() {}
    virtual void paintContent(QPainter& painter) { Q_UNUSED(painter); }
    // A click on the content itself; the mask handles the rest.
    virtual bool closesOnContentClick() const { return false; }

private:
    Kind m_kind;
    QPointer<QWidget> m_host;
    QPointer<QWidget> m_focusBefore;
    bool m_modal;
    bool m_dismissOnMask;
    QColor m_mask;
    bool m_dismissed = false;
};

class ToastOverlay final : public Overlay {
    Q_OBJECT
public:
    static constexpr int kMaxLines = 3;
    static constexpr QColor background() { return QColor(0, 0, 0, 204); }  // black at 80 %

    ToastOverlay(QWidget* host, QString message, int displayMs);
    const QString& message() const { return m_message; }
    const QStringList& lines() const { return m_lines; }
    QRect contentRect() const override { return m_box; }

protected:
    void relayout() override;
    void paintContent(QPainter& painter) override;
    bool closesOnContentClick() const override { return true; }

private:
    QString m_message;
    QStringList m_lines;
    QRect m_box;
};

// Twelve dots round a circle, each fading in turn; one turn per cycle.
class FadingCircleSpinner final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCycleMs = 1200;
    explicit FadingCircleSpinner(QWidget* parent = nullptr, QColor color = QColor(0x66, 0x66, 0x66));
    QSize sizeHint() const override { return {40, 40}; }
    int cycleMs() const;
    // Opacity of dot i (0..11) at a point of the cycle (0..1).
    static qreal dotOpacity(int dot, qreal phase);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_color;
    QVariantAnimation* m_animation;
    qreal m_phase = 0;
};

class LoadingOverlay final : public Overlay {
    Q_OBJECT
public:
    static constexpr int kBoxSize = 70;

    LoadingOverlay(QWidget* host, bool dismissOnMaskClick, QWidget* customView);
    QRect contentRect() const override { return m_box; }
    QWidget* view() const { return m_view; }

protected:
    void relayout() override;
    void paintContent(QPainter& painter) override;

private:
    QWidget* m_view;
    QRect m_box;
};

class DialogOverlay final : public Overlay {
    Q_OBJECT
public:
    DialogOverlay(QWidget* host, QWidget* view, bool dismissOnMaskClick);
    QRect contentRect() const override { return m_view ? m_view->geometry() : QRect(); }
    QWidget* view() const { return m_view; }

protected:
    void relayout() override;

private:
    QPointer<QWidget> m_view;
};
