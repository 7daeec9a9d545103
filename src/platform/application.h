#pragma once
#include "platform/event.h"

namespace engine {

// The application as the platform runs it, for the current world.
class Application {
public:
    // False from the moment the application loses the player's focus until it regains it.
    static bool isFocused();
    // Raised with false when focus is lost and with true when it returns, after the
    // components' OnApplicationFocus.
    static Event<bool>& focusChanged();
};

}  // namespace engine
