#pragma once

namespace render {

// Gives the current ImGui context the interface's font: DejaVu Sans when the system has it,
// so labels stay sharp at HUD sizes, else ImGui's own bitmap font. Call before the first frame.
void LoadInterfaceFont();

}  // namespace render
