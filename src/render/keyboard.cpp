/*
 * Translates SDL key events into engine key presses and the two movement axes. `held` contains the
 * engine keys now down; KeyDown and KeyUp pass on a change only when it alters that set, then
 * UpdateAxes works out both axes afresh from it. Keys without an engine counterpart are ignored.
 */
#include "render/keyboard.h"

namespace render {

using engine::KeyCode;

std::optional<KeyCode> EngineKey(SDL_Keycode key) {
    switch (key) {
        case SDLK_TAB: return KeyCode::Tab;
        case SDLK_b: return KeyCode::B;
        case SDLK_t: return KeyCode::T;
        case SDLK_LSHIFT: return KeyCode::LeftShift;
        case SDLK_ESCAPE: return KeyCode::Escape;
        case SDLK_SPACE: return KeyCode::Space;
        case SDLK_RETURN: return KeyCode::Return;
        case SDLK_KP_ENTER: return KeyCode::Return;
        case SDLK_w: return KeyCode::W;
        case SDLK_a: return KeyCode::A;
        case SDLK_s: return KeyCode::S;
        case SDLK_d: return KeyCode::D;
        case SDLK_e: return KeyCode::E;
        case SDLK_f: return KeyCode::F;
        case SDLK_r: return KeyCode::R;
        case SDLK_q: return KeyCode::Q;
        case SDLK_1: return KeyCode::Alpha1;
        case SDLK_2: return KeyCode::Alpha2;
        case SDLK_3: return KeyCode::Alpha3;
        case SDLK_UP: return KeyCode::UpArrow;
        case SDLK_DOWN: return KeyCode::DownArrow;
        case SDLK_LEFT: return KeyCode::LeftArrow;
        case SDLK_RIGHT: return KeyCode::RightArrow;
        default: return std::nullopt;
    }
}

void KeyboardInput::KeyDown(SDL_Keycode key, engine::InputState& input) {
    const std::optional<KeyCode> code = EngineKey(key);
    if (!code) return;
    // The keyboard repeats a held key; the engine must see one press.
    if (!held.insert(*code).second) return;
    input.PressKey(*code);
    UpdateAxes(input);
}

void KeyboardInput::KeyUp(SDL_Keycode key, engine::InputState& input) {
    const std::optional<KeyCode> code = EngineKey(key);
    // A release of a key that is not held, such as one arriving after ReleaseAll, is dropped.
    if (!code || held.erase(*code) == 0) return;
    input.ReleaseKey(*code);
    UpdateAxes(input);
}

void KeyboardInput::ReleaseAll(engine::InputState& input) {
    for (KeyCode code : held) input.ReleaseKey(code);
    held.clear();
    // With `held` now empty this sets both axes to 0, so it has to follow the clear.
    UpdateAxes(input);
}

void KeyboardInput::UpdateAxes(engine::InputState& input) const {
    // Either key of a pair counts once: D with the right arrow gives 1, not 2, and letting go of
    // one keeps it at 1. Adding A makes it 1 - 1 = 0.
    auto down = [this](KeyCode a, KeyCode b) { return held.count(a) != 0 || held.count(b) != 0; };
    const float right = down(KeyCode::RightArrow, KeyCode::D) ? 1.0f : 0.0f;
    const float left = down(KeyCode::LeftArrow, KeyCode::A) ? 1.0f : 0.0f;
    const float up = down(KeyCode::UpArrow, KeyCode::W) ? 1.0f : 0.0f;
    const float back = down(KeyCode::DownArrow, KeyCode::S) ? 1.0f : 0.0f;
    input.SetAxis("Horizontal", right - left);
    input.SetAxis("Vertical", up - back);
}

}  // namespace render
