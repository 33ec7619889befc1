/*
 * Puts a text field and its countdown button in one row and passes the field's signals on as its
 * own.
 */
#include "app/widgets/code_field.h"

#include <QHBoxLayout>

CodeField::CodeField(const QString& hint, QWidget* parent)
    : QWidget(parent), m_field(new TextField(hint, this)), m_countDown(new CountDownView(this)) {
    setObjectName(QStringLiteral("codeField"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(m_field, 1);
    row->addWidget(m_countDown);
    // Focus given to the composite lands in the text field, ready for typing.
    setFocusProxy(m_field);
    connect(m_field, &TextField::textChanged, this, &CodeField::textChanged);
    connect(m_field, &TextField::submitted, this, &CodeField::submitted);
}
