#pragma once
// Sheets that ask for one choice (proxy mode, language, payment method). On the desktop a
// sheet is a centred white dialog with 16-point rounded corners over the dialog mask. It
// answers with the value it is popped with, and with none when it is closed any other way
// (close button, Escape, a click on the mask).
//
//   auto answer = co_await BottomSheetMixin::presentBottomSheet([](BottomSheet* sheet) {
//       sheet->setTitle(S::current().agent_model());
//       auto* row = sheet->addOption(S::current().smart_mode(), QString(), true);
//       QObject::connect(row, &QAbstractButton::clicked, sheet, [sheet] { sheet->pop(true); });
//   });

#include <QAbstractButton>
#include <QCoroTask>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QToolButton;
class QVBoxLayout;

// One choice of a sheet: its text, an optional line below it, and a round mark that is
// filled while the row is the current choice. A real push button for screen readers (named
// by its text, described by its second line, checked while marked); Tab reaches it and
// Enter, Return or Space press it.
class SheetOption final : public QAbstractButton {
    Q_OBJECT
public:
    SheetOption(QString text, QString description = QString(), QWidget* parent = nullptr);

    QString description() const { return m_description; }
    void setTexts(const QString& text, const QString& description = QString());
    // The mark; the row stays pressable either way.
    void setMarked(bool marked);
    bool isMarked() const { return isChecked(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void nextCheckState() override {}  // marking is the owner's decision, not a click's
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString m_description;
};

class BottomSheet final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRadius = 16;
    static constexpr int kWidth = 400;

    explicit BottomSheet(QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QString title() const;
    QToolButton* closeButton() const { return m_close; }

    // Adds a choice row below the earlier ones (the sheet owns it).
    SheetOption* addOption(const QString& text, const QString& description = QString(), bool marked = false);
    QList<SheetOption*> options() const { return m_options; }
    // Any other view below the rows.
    void addContent(QWidget* content);

    // Closes the sheet with this answer; later calls change nothing.
    void pop(QVariant value = QVariant());
    // Closes the sheet without an answer.
    void dismiss();
    std::optional<QVariant> answer() const { return m_answer; }
    bool isFinished() const { return m_finished; }

Q_SIGNALS:
    // Once, when the sheet closes for any reason.
    void finished();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    friend class BottomSheetMixin;
    void finish();

    QLabel* m_title = nullptr;
    QToolButton* m_close = nullptr;
    QVBoxLayout* m_body = nullptr;
    QList<SheetOption*> m_options;
    std::optional<QVariant> m_answer;
    bool m_finished = false;
};

class BottomSheetMixin {
public:
    using Builder = std::function<void(BottomSheet* sheet)>;

    // Shows a sheet filled by `build` over the main window and completes with the value it
    // was popped with; none when it was closed otherwise or there is no window to show it on.
    static QCoro::Task<std::optional<QVariant>> presentBottomSheet(Builder build);

    // The sheet showing now, if any (tests and screenshots).
    static BottomSheet* currentSheet();

protected:
    ~BottomSheetMixin() = default;
};
