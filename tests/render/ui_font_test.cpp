#include <gtest/gtest.h>
#include <imgui.h>

#include <filesystem>

#include "render/ui_font.h"

namespace {

TEST(InterfaceFont, HasTheLettersOfBothLanguages) {
    if (!std::filesystem::exists("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")) {
        GTEST_SKIP() << "fonts-dejavu-core is not installed";
    }
    ImGuiContext* context = ImGui::CreateContext();
    render::LoadInterfaceFont();
    ImGuiIO& io = ImGui::GetIO();
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    ASSERT_EQ(io.Fonts->Fonts.Size, 1);
    ImFont* font = io.Fonts->Fonts[0];
    for (ImWchar letter : {ImWchar('A'), ImWchar('z'), ImWchar('7'), ImWchar(0x0416), ImWchar(0x044F), ImWchar(0x0401)}) {
        EXPECT_NE(font->FindGlyphNoFallback(letter), nullptr) << "U+" << std::hex << letter;
    }
    ImGui::DestroyContext(context);
}

}  // namespace
