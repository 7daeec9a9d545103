#pragma once
#include "platform/scene.h"

// Which kind of device the game runs on. Class-wide state only: the answers are fixed by the
// build target and worked out once per world, on the first query.
class PlatformDetector {
public:
    PlatformDetector() = delete;

    static bool IsMobile();
    static bool IsIOSMobile();
    static bool IsAndroidMobile();
    static void Initialize();

    static engine::WorldLocal<bool> initialized;
    static engine::WorldLocal<bool> isMobileDevice;
    static engine::WorldLocal<bool> isIOSDevice;
    static engine::WorldLocal<bool> isAndroidDevice;

private:
    static bool IsMobileInit();
    static bool IsIOSMobileInit();
    static bool IsAndroidMobileInit();
};
