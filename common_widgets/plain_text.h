#pragma once
// Text from outside (the service, a link) shown as it is: Qt reads anything that looks like
// markup as rich text, which could size a widget without bound or load a local file.

#include <QString>

namespace PlainText {

// A tool tip that shows the text literally (tool tips have no plain-text switch of their own).
inline QString toolTip(const QString& text) {
    if (text.isEmpty()) return text;
    return QStringLiteral("<span style=\"white-space:pre-wrap\">") + text.toHtmlEscaped() + QStringLiteral("</span>");
}

}  // namespace PlainText
