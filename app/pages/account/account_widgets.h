#pragma once
// Pieces the account screens share: colours, the page frame with its app bar, the membership
// banner (account page and device manager), list rows and the deletion dialog.

#include "app/widgets/copy_row.h"

#include <QAbstractButton>
#include <QColor>
#include <QCoroTask>
#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <QPointer>
#include <QWidget>

#include <functional>

class QScrollArea;
class QVBoxLayout;
class SimpleAppBar;

namespace account_style {
inline const QColor kPrimary{0x1C, 0x39, 0x57};
inline const QColor kPrimaryLight{0x2E, 0x5A, 0x8A};
inline const QColor kAccent{0x2F, 0x6B, 0xFF};
inline const QColor kPage{0xF3, 0xF5, 0xF9};
inline const QColor kText{0x1F, 0x1F, 0x1F};
inline const QColor kMuted{0x8A, 0x94, 0xA6};
inline const QColor kLine{0xE6, 0xE9, 0xEF};
inline const QColor kRed{0xE5, 0x48, 0x4D};
inline const QColor kGreen{0x16, 0xA3, 0x4A};
inline const QColor kTagStandard{0xF5, 0x9E, 0x0B};
inline const QColor kTagLite{0x3B, 0x82, 0xF6};
inline const QColor kTagTrial{0x64, 0x74, 0x8B};

QFont sized(const QFont& base, int pixelSize, QFont::Weight weight = QFont::Normal);
QLabel* label(const QString& text, int pixelSize, QFont::Weight weight, const QColor& color, QWidget* parent);
}  // namespace account_style

// A page of its own route: app bar with back button and title, then scrolling content.
class AccountScaffold : public QWidget {
    Q_OBJECT
public:
    explicit AccountScaffold(const QString& title, QWidget* parent = nullptr);
    SimpleAppBar* appBar() const { return m_appBar; }
    // Where the page puts its content, top to bottom.
    QVBoxLayout* body() const { return m_body; }
    QWidget* bodyWidget() const { return m_bodyWidget; }

private:
    SimpleAppBar* m_appBar;
    QWidget* m_bodyWidget;
    QVBoxLayout* m_body;
};

// Tag, caption and the time left, or the red "Renew Now"; then the user id with copy.
class MembershipBanner final : public QWidget {
    Q_OBJECT
public:
    enum class Remaining { days, hoursAndMinutes, renew };
    Q_ENUM(Remaining)

    explicit MembershipBanner(std::function<void()> renew, QWidget* parent = nullptr);

    // Which view of the time left the stored record calls for.
    static Remaining remainingNow();

    Remaining remaining() const { return m_remaining; }
    // What is shown of the time left ("29 Days", "23 h 59 mins", "Renew Now").
    QString remainingText() const { return m_remainingText; }
    QLabel* tag() const { return m_tag; }
    QPushButton* renewButton() const { return m_renew; }
    CopyRow* copyRow() const { return m_copy; }

    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    std::function<void()> m_renewAction;
    QWidget* m_content = nullptr;
    Remaining m_remaining = Remaining::renew;
    QString m_remainingText;
    QPointer<QLabel> m_tag;
    QPointer<QPushButton> m_renew;
    QPointer<CopyRow> m_copy;
};

// One row of a settings list: title at the left, value (and an arrow when it acts) at the
// right. A row that acts is a push button named by what it shows.
class AccountRow final : public QAbstractButton {
    Q_OBJECT
public:
    AccountRow(const QString& title, const QString& value, bool acts, QWidget* parent = nullptr);
    QString title() const { return m_title; }
    QString value() const { return m_value; }
    void setTitleColor(const QColor& color) { m_titleColor = color; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_title;
    QString m_value;
    bool m_acts;
    QColor m_titleColor = account_style::kText;
};

// A white rounded group of rows with thin lines between them.
class RowGroup final : public QWidget {
    Q_OBJECT
public:
    explicit RowGroup(QWidget* parent = nullptr);
    void addRow(QWidget* row);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* m_layout;
};

// The deletion confirmation: red information icon, title, description, "Continue" and
// "Cancel".
class DeleteAccountDialog final : public QWidget {
    Q_OBJECT
public:
    explicit DeleteAccountDialog(QWidget* parent = nullptr);
    QPushButton* continueButton() const { return m_continue; }
    QPushButton* cancelButton() const { return m_cancel; }

    // Shows the dialog over the main window; true for "Continue", false for "Cancel" or a
    // dialog closed otherwise.
    static QCoro::Task<bool> ask();

Q_SIGNALS:
    void answered(bool confirmed);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPushButton* m_continue;
    QPushButton* m_cancel;
};
