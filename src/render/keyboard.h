#pragma once
#include <SDL_keycode.h>

#include <optional>
#include <set>

#include "platform/input.h"

namespace render {

// The engine key a keyboard key stands for; none for keys the game does not read.
std::optional<engine::KeyCode> EngineKey(SDL_Keycode key);

// Feeds the window's key presses into a world's input: keys as keys, and the arrows and
// WASD also as the "Horizontal"/"Vertical" axes (either pair, or both at once).
class KeyboardInput {
public:
    void KeyDown(SDL_Keycode key, engine::InputState& input);
    void KeyUp(SDL_Keycode key, engine::InputState& input);
    // Lets go of everything (the window lost the focus, so no key-up will come).
    void ReleaseAll(engine::InputState& input);

private:
    void UpdateAxes(engine::InputState& input) const;
    std::set<engine::KeyCode> held;
};

}  // namespace render
