/*
 * Answers device questions from cached flags. Whichever query comes first runs Initialize, which
 * fills all three flags at once, and later queries only read them. Calling Initialize early is
 * allowed and a repeat does nothing.
 */
#include "net/platform_detector.h"

#include "platform/device.h"

engine::WorldLocal<bool> PlatformDetector::initialized{false};
engine::WorldLocal<bool> PlatformDetector::isMobileDevice{false};
engine::WorldLocal<bool> PlatformDetector::isIOSDevice{false};
engine::WorldLocal<bool> PlatformDetector::isAndroidDevice{false};

bool PlatformDetector::IsMobile() {
    if (!initialized) Initialize();
    return isMobileDevice;
}

bool PlatformDetector::IsIOSMobile() {
    if (!initialized) Initialize();
    return isIOSDevice;
}

bool PlatformDetector::IsAndroidMobile() {
    if (!initialized) Initialize();
    return isAndroidDevice;
}

void PlatformDetector::Initialize() {
    if (initialized) return;
    isMobileDevice = IsMobileInit();
    isIOSDevice = IsIOSMobileInit();
    isAndroidDevice = IsAndroidMobileInit();
    // Set last, after the three flags have their values, because the queries read them without
    // another check once this is true.
    initialized = true;
}

bool PlatformDetector::IsMobileInit() { return engine::Device::buildTarget() == engine::BuildTarget::Android; }

// No iOS target is built.
bool PlatformDetector::IsIOSMobileInit() { return false; }

bool PlatformDetector::IsAndroidMobileInit() { return engine::Device::buildTarget() == engine::BuildTarget::Android; }
