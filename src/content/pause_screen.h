#pragma once

class PauseUI;

namespace content {

// A level's pause screen (resume and menu buttons, hidden until Tab) and its in-game screen
// (a pause button), on a canvas of their own.
PauseUI* AddPauseScreen();

}  // namespace content
