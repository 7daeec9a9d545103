/*
 * Writes the app's version to the label once, at start.
 */
#include "services/version_checker.h"

#include "platform/device.h"

void VersionChecker::Start() {
    versionText = GetComponent<engine::RichTextLabel>();
    if (versionText) versionText->SetText(engine::Device::appVersion());
}
