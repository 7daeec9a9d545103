#include "render/ui_font.h"

#include <imgui.h>

#include <filesystem>

namespace render {

namespace {

constexpr const char* kFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
// Labels are drawn from 16 to about 50 pixels; a 36-pixel atlas scales to both ends cleanly.
constexpr float kAtlasPixels = 36;

}  // namespace

void LoadInterfaceFont() {
    ImGuiIO& io = ImGui::GetIO();
    std::error_code missing;
    // the Russian texts need the Cyrillic letters, which are not among ImGui's default glyphs
    if (std::filesystem::exists(kFontFile, missing) &&
        io.Fonts->AddFontFromFileTTF(kFontFile, kAtlasPixels, nullptr, io.Fonts->GetGlyphRangesCyrillic())) {
        return;
    }
    io.Fonts->AddFontDefault();
}

}  // namespace render
