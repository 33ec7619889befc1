#pragma once
// A code typed into a row of cells, one digit per cell (four by default). One line edit
// underneath, so paste, backspace and the accessibility interface work as in any field;
// its accessible name is the hint given.

#include <QLineEdit>

class CodeCells final : public QLineEdit {
    Q_OBJECT
public:
    static constexpr int kDefaultLength = 4;

    explicit CodeCells(const QString& hint = QString(), int length = kDefaultLength, QWidget* parent = nullptr);

    int length() const { return m_length; }
    void setHint(const QString& hint);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    // Every cell filled.
    void completed(const QString& code);

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QRectF cellRect(int index) const;

    int m_length;
};
