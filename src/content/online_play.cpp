/*
 * Sets up online play in two steps that must run in order. RegisterOnlineResources gives the world
 * the named templates at registration; AddOnlinePlay runs while a scene is being built and loads
 * the remote player from them by name. The online object carries the server client, the
 * multiplayer manager and the room state together, while the health bars and the emotes get
 * objects of their own.
 */
#include "content/online_play.h"

#include <memory>
#include <string>

#include "content/remote_player_template.h"
#include "engine/world.h"
#include "multiplayer/cool_multiplayer_manager.h"
#include "multiplayer/room_state_manager.h"
#include "net/server_manager.h"
#include "platform/ui.h"
#include "player/custom_billbord.h"
#include "player/emote_manager.h"
#include "player/health_bar.h"
#include "player/health_manager.h"

namespace content {

namespace {

// The template holds a function that fills in a root object, so each bar made from it gets its own
// container, image and label. The image and the text sit on the container and not on the root, so
// they can be shown or hidden while the HealthBar component itself stays active.
engine::Template HealthBarTemplate() {
    return engine::Template("Health Bar", [](engine::GameObject& root) {
        auto* bar = root.AddComponent<HealthBar>();
        engine::GameObject* container = engine::CreateObject("Container", &root.transform());
        bar->container = container;
        bar->_heatlhBar = container->AddComponent<engine::Image>();
        bar->_healthT = container->AddComponent<engine::RichTextLabel>();
    });
}

engine::Template BillboardTemplate() {
    return engine::Template("Canvas - Billboard", [](engine::GameObject& root) {
        root.AddComponent<engine::Canvas>();
        root.AddComponent<CustomBillbord>();
        engine::CreateObject("Nickname", &root.transform())->AddComponent<engine::RichTextLabel>();
    });
}

void AddEmotes() {
    auto* emotes = engine::CreateObject("Emotes")->AddComponent<EmoteManager>();
    engine::GameObject* screen = engine::CreateObject("Emote Screen", &emotes->transform());
    screen->AddComponent<engine::Canvas>();
    // The emote screen starts hidden, and the manager gets it as its container.
    screen->SetActive(false);
    emotes->_emoteContainer = screen;
    for (const char* name : {"Smile", "Laugh", "Angry", "Wave", "Thumbs Up"}) {
        // One sprite is shared by the preset and by its template's function, which holds a shared
        // pointer and so keeps the sprite alive after this pass of the loop. Presets are appended
        // in list order: "Smile" becomes the template "Emote Smile" and comes first, "Thumbs Up"
        // comes last.
        auto sprite = std::make_shared<engine::Sprite>();
        sprite->name = name;
        engine::Template shown(std::string("Emote ") + name, [sprite](engine::GameObject& root) {
            root.AddComponent<engine::Canvas>();
            root.AddComponent<engine::Image>()->sprite = sprite;
        });
        emotes->_emotePresets.push_back({shown, sprite});
    }
}

RoomStateManager* AddOnlineRig(const CityOptions& options) {
    engine::GameObject* online = engine::CreateObject("Online");
    auto* server = online->AddComponent<ServerManager>();
    server->ServerURL = options.serverURL;
    server->GameFolder = options.gameFolder;
    engine::GameObject* badRequests = engine::CreateObject("Bad Requests", &online->transform());
    // The two fields lead to the same object: one to the object itself, the other to the label on
    // it.
    server->_badReqLabel = badRequests;
    server->_badReqT = badRequests->AddComponent<engine::RichTextLabel>();

    auto* manager = online->AddComponent<CoolMultiplayerManager>();
    // The name has to be registered before this runs, which RegisterOnlineResources takes care of.
    manager->_playerTemplate = engine::Resources::Load("Remote Player");
    engine::GameObject* overlay = engine::CreateObject("Online Overlay", &online->transform());
    overlay->AddComponent<engine::Canvas>();
    manager->_inGameContainer = overlay;
    manager->_nickT = engine::CreateObject("Nick", &overlay->transform())->AddComponent<engine::RichTextLabel>();
    manager->_onlineT = engine::CreateObject("Players Online", &overlay->transform())->AddComponent<engine::RichTextLabel>();
    // The debug label hangs under the online object and not the overlay, so hiding the overlay
    // leaves it alone.
    manager->_debugT = engine::CreateObject("Debug", &online->transform())->AddComponent<engine::RichTextLabel>();

    return online->AddComponent<RoomStateManager>();
}

}  // namespace

void RegisterOnlineResources(engine::World& world) {
    world.RegisterResource("Canvas - Billboard", BillboardTemplate());
    RegisterRemotePlayerTemplate(world, CityCars());
}

RoomStateManager* AddOnlinePlay(const CityOptions& options) {
    RoomStateManager* roomState = AddOnlineRig(options);
    engine::CreateObject("Health Bars")->AddComponent<HealthManager>()->HealthBarTemplate = HealthBarTemplate();
    AddEmotes();
    return roomState;
}

}  // namespace content
