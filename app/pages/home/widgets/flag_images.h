#pragma once
// Country flags by the node's flag code, scaled once per size and kept: a long node list
// draws the same few dozen flags thousands of times. A code without an image gives an empty
// box of the same size, so rows stay aligned.

#include <QPixmap>
#include <QSize>
#include <QString>

#include <optional>

class FlagImages final {
public:
    static constexpr QSize kRowSize{24, 16};
    static constexpr QSize kBarSize{30, 20};

    static QPixmap pixmap(const std::optional<QString>& code, QSize size, qreal devicePixelRatio);
    // Whether the flag of the code has an image.
    static bool exists(const std::optional<QString>& code);
    static void clearCache();

    FlagImages() = delete;
};
