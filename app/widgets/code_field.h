#pragma once
// A code field with the countdown as its trailing control ("Get Code" / "Retry in 60s" /
// "Try Again"). The send action is the screen controller's code request.

#include "app/widgets/count_down_view.h"
#include "common_widgets/text_field.h"

#include <QWidget>

class CodeField final : public QWidget {
    Q_OBJECT
public:
    explicit CodeField(const QString& hint = QString(), QWidget* parent = nullptr);

    TextField* field() const { return m_field; }
    CountDownView* countDown() const { return m_countDown; }
    QString text() const { return m_field->text(); }
    void setHint(const QString& hint) { m_field->setHint(hint); }
    void setSendAction(CountDownView::SendAction action) { m_countDown->setSendAction(std::move(action)); }

Q_SIGNALS:
    void textChanged(const QString& text);
    void submitted();

private:
    TextField* m_field;
    CountDownView* m_countDown;
};
