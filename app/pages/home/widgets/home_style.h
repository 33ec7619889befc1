#pragma once
// Colours and type of the home screen, next to the app theme's primary dark blue.

#include <QColor>
#include <QFont>

namespace home_style {

inline const QColor kPrimary{0x1C, 0x39, 0x57};
inline const QColor kPrimaryLight{0x2E, 0x5A, 0x8A};
inline const QColor kPage{0xF3, 0xF5, 0xF9};
inline const QColor kCard{Qt::white};
inline const QColor kText{0x1F, 0x1F, 0x1F};
inline const QColor kMuted{0x8A, 0x94, 0xA6};
inline const QColor kLine{0xE6, 0xE9, 0xEF};
inline const QColor kRed{0xE5, 0x48, 0x4D};
inline const QColor kRedLight{0xFD, 0xEC, 0xEC};
inline const QColor kOrange{0xF5, 0x9E, 0x0B};
inline const QColor kTagStandard{0xF5, 0x9E, 0x0B};
inline const QColor kTagLite{0x3B, 0x82, 0xF6};
inline const QColor kTagTrial{0x64, 0x74, 0x8B};

// Size and weight only: the family stays the one the theme gives the widget.
inline QFont sized(const QFont& base, int pixelSize, QFont::Weight weight = QFont::Normal) {
    QFont f = base;
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    return f;
}

}  // namespace home_style
