/*
 * Disables the canvas component at start; the object and its other components stay active.
 */
#include "services/console_hider.h"

void ConsoleHider::Start() {
    canvas = GetComponent<engine::Canvas>();
    if (canvas) canvas->SetEnabled(false);
}
