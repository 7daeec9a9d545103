#include "services/camera_controller.h"

#include "platform/rendering.h"
#include "platform/settings.h"

namespace {

struct ViewDistance {
    float farClip, fogStart, fogEnd;
};
// By quality level 0, 1, 2; world units from the camera.
constexpr ViewDistance kByQuality[] = {{100, 70, 90}, {300, 270, 290}, {600, 570, 590}};

}  // namespace

void CameraController::Start() {
    const int q = engine::Settings::GetInt("Quality", engine::QualitySettings::GetQualityLevel());
    // Any other level leaves the scene's own camera and fog.
    if (q < 0 || q > 2) return;
    const ViewDistance& view = kByQuality[q];
    if (auto* camera = GetComponent<engine::Camera>()) camera->farClipPlane = view.farClip;
    engine::RenderSettings::SetFog(true);
    engine::RenderSettings::SetFogMode(engine::FogMode::Linear);
    engine::RenderSettings::SetFogStartDistance(view.fogStart);
    engine::RenderSettings::SetFogEndDistance(view.fogEnd);
}
