/*
 * Wraps a line edit in a widget with a hint, an error mark and, for passwords, a button that
 * reveals the text. The edit itself holds the text and the echo mode; the button's check mark and
 * label are derived from that mode after each change.
 */
#include "common_widgets/text_field.h"

#include "app_assets/app_locale.h"
#include "app_assets/s.h"

#include <QHBoxLayout>
#include <QToolButton>

TextField::TextField(const QString& hint, QWidget* parent) : QWidget(parent), m_edit(new QLineEdit(this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(m_edit);
    m_edit->setMinimumHeight(40);
    m_edit->setClearButtonEnabled(false);
    // Focus given to the wrapper goes on to the edit, so callers can treat the two as one.
    setFocusProxy(m_edit);
    setHint(hint);
    connect(m_edit, &QLineEdit::textChanged, this, &TextField::textChanged);
    connect(m_edit, &QLineEdit::returnPressed, this, &TextField::submitted);
}

QString TextField::text() const {
    return m_edit->text();
}
void TextField::setText(const QString& text) {
    m_edit->setText(text);
}
QString TextField::hint() const {
    return m_edit->placeholderText();
}

void TextField::setHint(const QString& hint) {
    m_edit->setPlaceholderText(hint);
    m_edit->setAccessibleName(hint);
    setAccessibleName(hint);
}

void TextField::setPassword(bool password, const QString& showLabel, const QString& hideLabel) {
    m_showLabel = showLabel;
    m_hideLabel = hideLabel;
    m_edit->setEchoMode(password ? QLineEdit::Password : QLineEdit::Normal);
    // The button is made once, at the first use as a password field, and later only shown or
    // hidden. Calling this again with true hides a revealed password and replaces both labels.
    if (password && !m_reveal) {
        m_reveal = new QToolButton(this);
        m_reveal->setCheckable(true);
        m_reveal->setFocusPolicy(Qt::StrongFocus);
        layout()->addWidget(m_reveal);
        connect(m_reveal, &QToolButton::toggled, this, &TextField::setRevealed);
        AppLocale::bind(m_reveal, [this] { updateRevealButton(); });
    }
    if (m_reveal) m_reveal->setVisible(password);
    updateRevealButton();
}

bool TextField::isRevealed() const {
    // Also true for a field that was never a password.
    return m_edit->echoMode() == QLineEdit::Normal;
}

void TextField::setRevealed(bool revealed) {
    // Without a button the field was never a password, and setRevealed(false) must not mask it.
    if (!m_reveal) return;
    m_edit->setEchoMode(revealed ? QLineEdit::Normal : QLineEdit::Password);
    updateRevealButton();
}

void TextField::updateRevealButton() {
    if (!m_reveal) return;
    const bool shown = isRevealed();
    // setChecked() would otherwise emit toggled and call setRevealed() again from inside this
    // update.
    const QSignalBlocker block(m_reveal);
    m_reveal->setChecked(shown);
    const S s = S::current();
    const QString label = shown ? (m_hideLabel.isEmpty() ? s.hidePassword() : m_hideLabel)
                                : (m_showLabel.isEmpty() ? s.showPassword() : m_showLabel);
    m_reveal->setText(label);
    m_reveal->setAccessibleName(label);
}

void TextField::setError(const QString& error) {
    // An empty error clears the description, the red border and the tool tip together.
    m_edit->setAccessibleDescription(error);
    m_edit->setStyleSheet(error.isEmpty() ? QString() : QStringLiteral("QLineEdit { border: 1px solid #e5484d; }"));
    m_edit->setToolTip(error);
}
