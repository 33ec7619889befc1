#pragma once
// Pieces the rewards screens share (check-in, lottery, referrals): a caption-and-value tile,
// a white card with a vertical layout, a dialog card with a close icon, the painted gift box
// (still or animated), and a toast that can be awaited.

#include <QCoroTask>
#include <QFrame>
#include <QPushButton>
#include <QString>
#include <QWidget>

class QLabel;
class QVariantAnimation;
class QVBoxLayout;

namespace reward_style {
inline const QColor kPage{0xF3, 0xF5, 0xF9};
inline const QColor kText{0x1F, 0x1F, 0x1F};
inline const QColor kMuted{0x8A, 0x94, 0xA6};
inline const QColor kLine{0xE6, 0xE9, 0xEF};
inline const QColor kTile{0xEE, 0xF3, 0xFF};
inline const QColor kAccent{0x2F, 0x6B, 0xFF};
inline const QColor kRed{0xE5, 0x48, 0x4D};
inline const QColor kGreen{0x16, 0xA3, 0x4A};

QLabel* label(const QString& text, int pixelSize, QFont::Weight weight, const QColor& color,
              QWidget* parent = nullptr);
// A word-wrapped label.
QLabel* paragraph(const QString& text, int pixelSize, const QColor& color, QWidget* parent = nullptr);
}  // namespace reward_style

// A white rounded card; content goes into body().
class RewardCard : public QFrame {
    Q_OBJECT
public:
    explicit RewardCard(QWidget* parent = nullptr, const QColor& fill = Qt::white);
    QVBoxLayout* body() const { return m_body; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* m_body;
    QColor m_fill;
};

// A statistic: grey caption over a bold value. Read by screen readers as "caption: value".
class StatTile final : public RewardCard {
    Q_OBJECT
public:
    StatTile(const QString& caption, const QString& value, QWidget* parent = nullptr);
    QString caption() const;
    QString value() const;

private:
    QLabel* m_caption;
    QLabel* m_value;
};

// A caption at the left, a value (or any widget) at the right: the lines of reward cards.
QWidget* captionRow(const QString& caption, QWidget* value, QWidget* parent = nullptr);
QWidget* captionRow(const QString& caption, const QString& value, QWidget* parent = nullptr);

// A gift box drawn with the painter. Still, it is the reward picture; animated, it bounces,
// its lid lifts and light turns behind it: the draw's loading view.
class GiftBoxView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCycleMs = 1400;

    explicit GiftBoxView(bool animated, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    bool isAnimated() const { return m_animation != nullptr; }
    // Where the animation is in its cycle (0..1); 0 when still.
    qreal phase() const { return m_phase; }
    void setFixedHint(QSize size) { m_hint = size; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVariantAnimation* m_animation = nullptr;
    qreal m_phase = 0;
    QSize m_hint{67, 67};
};

// The white dialog body every rewards dialog uses: a close icon at the top right (named by
// close_prompt) and the content in body().
class RewardDialogCard : public QWidget {
    Q_OBJECT
public:
    explicit RewardDialogCard(int width, QWidget* parent = nullptr);
    QVBoxLayout* body() const { return m_body; }
    QPushButton* closeButton() const { return m_close; }

Q_SIGNALS:
    void closeRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* m_body;
    QPushButton* m_close;
};

namespace RewardOverlays {
// Shows a toast and completes when it has gone (or at once when no window can show it); a
// click on its mask closes it early only when maskDismisses.
QCoro::Task<void> toastAndWait(QString message, bool maskDismisses = true);
}  // namespace RewardOverlays
