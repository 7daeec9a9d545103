#pragma once
#include "platform/event.h"
#include "platform/scene.h"

namespace engine {

// A panel that shows and hides itself with a short fade (in real time, so it also works
// while the game is paused). Hidden is not inactive: a hidden panel's object stays active
// and its components keep running; only its content is invisible (visibility 0) and takes
// no clicks. Show() activates the panel's object when it is inactive; Hide() never changes
// the object's activity.
class UIContainer : public Component {
public:
    float animationSeconds = 0.25f;
    // The panel starts hidden, also when its object is authored inactive: then IsHidden() is
    // true before it ever wakes, and the first Show() shows it.
    bool startHidden = false;

    void Show();
    void Hide();
    bool IsHidden() const { return decided ? hidden : startHidden; }
    // 0 hidden .. 1 shown, following the fade.
    float visibility() const { return decided ? shown : (startHidden ? 0.0f : 1.0f); }

    // What a renderer multiplies the object's UI by: the product of the visibilities of the
    // containers on the object and its parents. At 0 the object is not drawn.
    static float ContentOpacity(const GameObject& object);
    // Whether a container on the object or its parents is hidden (or fading out); its
    // buttons take no clicks.
    static bool InHiddenContainer(const GameObject& object);

    void Awake() override;

private:
    void Decide();
    Routine Fade(float target);
    RoutineHandle fade;
    bool decided = false;  // startHidden applied, or Show/Hide called first
    bool hidden = false;
    float shown = 1;
};

}  // namespace engine
