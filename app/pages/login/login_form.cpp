/*
 * Builds the plain Qt widgets that the login pages are assembled from, with their style sheets,
 * and installs the handler behind login::unfocus. The widgets come back without text; the pages
 * fill it in when the language is set, buttons through setButtonText.
 */
#include "app/pages/login/login_form.h"

#include "app/app_utils/keyboard_utils.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace login {

QVBoxLayout* centredColumn(QWidget* parent, QVBoxLayout* outer, int minWidth, int maxWidth) {
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    // The canvas follows the viewport's width. Without this it would keep its own size and the
    // column could not be centred in the page.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFocusPolicy(Qt::NoFocus);
    auto* canvas = new QWidget(scroll);
    canvas->setObjectName(QStringLiteral("formCanvas"));
    auto* row = new QHBoxLayout(canvas);
    row->setContentsMargins(24, 8, 24, 24);
    row->addStretch(1);
    auto* column = new QWidget(canvas);
    column->setObjectName(QStringLiteral("formColumn"));
    column->setMinimumWidth(minWidth);
    column->setMaximumWidth(maxWidth);
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The factor 100 against 1 and 1 gives the column nearly all the width until it reaches
    // maxWidth; the two stretches then share the rest. With maxWidth 440 and a canvas 848 wide,
    // the margins leave 800, so about 180 stays free on either side.
    row->addWidget(column, 100);
    row->addStretch(1);
    scroll->setWidget(canvas);
    outer->addWidget(scroll, 1);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    return layout;
}

QLabel* hintLabel(QWidget* parent, bool red) {
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);  // may show the service's message
    l->setWordWrap(true);
    l->setStyleSheet(red ? QStringLiteral("QLabel{color:#e5484d;font-size:13px;}")
                         : QStringLiteral("QLabel{color:#5b6270;font-size:14px;}"));
    return l;
}

QLabel* titleLabel(QWidget* parent, int pixelSize) {
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);  // may show the service's message
    l->setWordWrap(true);
    l->setStyleSheet(QStringLiteral("QLabel{color:#1c3957;font-size:%1px;font-weight:600;}").arg(pixelSize));
    return l;
}

QPushButton* textButton(QWidget* parent) {
    auto* b = new QPushButton(parent);
    b->setFlat(true);
    // An auto-default button would react to Enter when the page sits in a dialog.
    b->setAutoDefault(false);
    b->setCursor(Qt::PointingHandCursor);
    b->setFocusPolicy(Qt::StrongFocus);
    b->setStyleSheet(
        QStringLiteral("QPushButton{color:#5b6270;border:none;background:transparent;font-size:14px;padding:6px;}"
                       "QPushButton:focus{color:#2f6bff;text-decoration:underline;}"));
    return b;
}

QPushButton* outlineButton(QWidget* parent) {
    auto* b = new QPushButton(parent);
    b->setAutoDefault(false);
    b->setCursor(Qt::PointingHandCursor);
    b->setFocusPolicy(Qt::StrongFocus);
    b->setMinimumHeight(44);
    b->setStyleSheet(
        QStringLiteral("QPushButton{color:#2f6bff;border:1px solid #2f6bff;border-radius:22px;"
                       "background:white;font-size:15px;font-weight:600;padding:0 24px;}"
                       "QPushButton:focus{border:2px solid #1c3957;}"));
    return b;
}

void setButtonText(QPushButton* button, const QString& text) {
    button->setText(text);
    // The accessible name is set with the text, so a screen reader follows a language change too.
    button->setAccessibleName(text);
}

void installUnfocus() {
    // The first handler stays. It looks up the focused widget when called and captures nothing, so
    // it does not depend on the page that installed it.
    if (KeyboardUtils::hasUnfocusHandler()) return;
    KeyboardUtils::setUnfocusHandler([] {
        if (QWidget* w = QApplication::focusWidget()) w->clearFocus();
    });
}

}  // namespace login
