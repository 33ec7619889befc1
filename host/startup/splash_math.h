#pragma once
// Splash size: height = min(image height, 0.7 x screen height) cut to whole pixels; width by
// the image's aspect ratio in single precision, cut. Qt-free; shared with the Windows build.

namespace velunar {

struct SplashSize {
    int width = 0;
    int height = 0;
};

inline SplashSize splashSize(int imageWidth, int imageHeight, int screenHeight) {
    if (imageWidth <= 0 || imageHeight <= 0) return {};
    const int cap = static_cast<int>(screenHeight * 0.7);
    const int height = imageHeight < cap ? imageHeight : cap;
    const float ratio = static_cast<float>(imageWidth) / static_cast<float>(imageHeight);
    return {static_cast<int>(static_cast<float>(height) * ratio), height};
}

}  // namespace velunar
