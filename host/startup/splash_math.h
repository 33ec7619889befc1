#pragma once
// Splash size for the Qt start-up, by the rule every system shares.

#include "host/startup/startup_platform.h"

namespace velunar {

struct SplashSize {
    int width = 0;
    int height = 0;
};

inline SplashSize splashSize(int imageWidth, int imageHeight, int screenHeight) {
    const auto s = startup::splashSize(imageWidth, imageHeight, screenHeight);
    return {s.width, s.height};
}

}  // namespace velunar
