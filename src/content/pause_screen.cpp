/*
 * Builds the pause screen on two canvases, a centred one for the paused panel and a cornered one
 * for the in-game button, both driven by a single PauseUI. The component sits on the first canvas
 * and is given both containers, so it can swap one for the other.
 */
#include "content/pause_screen.h"

#include <string>

#include "platform/ui.h"
#include "platform/ui_containers.h"
#include "services/pause_ui.h"

namespace content {

namespace {

// Returns the button and not its object, so the caller can subscribe to the click in the same
// statement.
engine::Button* CaptionedButton(std::string name, std::string caption, engine::Transform& parent) {
    engine::GameObject* object = engine::CreateObject(std::move(name), &parent);
    object->AddComponent<engine::Image>();
    engine::CreateObject("Caption", &object->transform())->AddComponent<engine::RichTextLabel>()->SetText(std::move(caption));
    return object->AddComponent<engine::Button>();
}

}  // namespace

PauseUI* AddPauseScreen() {
    engine::GameObject* canvas = engine::CreateObject("Pause Screen");
    canvas->AddComponent<engine::Canvas>()->anchor = engine::ScreenAnchor::Center;
    auto* pause = canvas->AddComponent<PauseUI>();

    auto* paused = engine::CreateObject("Paused", &canvas->transform())->AddComponent<engine::UIContainer>();
    paused->startHidden = true;
    // Resume calls the same Pause() as the in-game button, so that method has to work as a toggle.
    CaptionedButton("Resume", "Resume", paused->transform())->onClick.Subscribe(*pause, [pause] { pause->Pause(); });
    CaptionedButton("Menu", "Menu", paused->transform())->onClick.Subscribe(*pause, [pause] { pause->BackToMenu(); });
    pause->pauseCont = paused;

    // The in-game button keeps to a corner, out of the driver's view; the paused panel is centred.
    engine::GameObject* corner = engine::CreateObject("Pause Button");
    corner->AddComponent<engine::Canvas>()->anchor = engine::ScreenAnchor::TopRight;
    auto* inGame = engine::CreateObject("In Game", &corner->transform())->AddComponent<engine::UIContainer>();
    CaptionedButton("Pause", "Pause", inGame->transform())->onClick.Subscribe(*pause, [pause] { pause->Pause(); });
    pause->inGameCont = inGame;
    return pause;
}

}  // namespace content
