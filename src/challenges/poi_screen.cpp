/*
 * Keeps one progress overlay per world: the first report instantiates it from the registered
 * resource, later reports reuse it through the shared reference, and closing destroys it. The
 * resource has to be registered before a report arrives, because a report that finds no template
 * is dropped silently.
 */
#include "challenges/poi_screen.h"

#include "engine/world.h"

engine::WorldLocal<engine::Ref<POIScreen>> POIScreen::instance;

POIScreen* POIScreen::Instance() { return instance.get().get(); }

POIScreen* POIScreen::Open() {
    if (POIScreen* open = Instance()) return open;
    const engine::Template overlay = engine::Resources::Load(RESOURCE);
    if (!overlay) return nullptr;
    engine::GameObject* object = engine::Instantiate(overlay);
    POIScreen* screen = object ? object->GetComponentInChildren<POIScreen>(true) : nullptr;
    instance = screen;
    return screen;
}

void POIScreen::ReportProgress(float _progress) {
    if (POIScreen* screen = Open()) screen->IReportProgress(_progress);
}

void POIScreen::ReportProgress(float _progress, engine::Color _color) {
    if (POIScreen* screen = Open()) screen->IReportProgress(_progress, _color);
}

void POIScreen::IReportProgress(float _progress) {
    if (_fillBar) _fillBar->SetFillAmount(_progress);
}

// Fill and tint change together here, while the overload without a colour keeps the last tint. The
// fraction is passed on unclamped: TriggerPOI can report slightly above 1 or below 0 on its last
// step.
void POIScreen::IReportProgress(float _progress, engine::Color _color) {
    if (!_fillBar) return;
    _fillBar->SetFillAmount(_progress);
    _fillBar->color = _color;
}

void POIScreen::CloseScreen() {
    POIScreen* screen = Instance();
    if (!screen) return;
    engine::Destroy(&screen->gameObject());
    // Gone for the next report already, though the object lasts to the end of the frame.
    instance = nullptr;
}

engine::Template POIScreen::MakeTemplate() {
    return engine::Template(RESOURCE, [](engine::GameObject& root) {
        root.AddComponent<engine::Canvas>();
        auto* screen = root.AddComponent<POIScreen>();
        engine::GameObject* frame = engine::CreateObject("Bar Frame", &root.transform());
        frame->AddComponent<engine::Image>()->color = {0, 0, 0, 0.6f};
        screen->_fillBar = engine::CreateObject("Fill Bar", &frame->transform())->AddComponent<engine::Image>();
        // Starts empty, so a new overlay shows no progress before its first report.
        screen->_fillBar->SetFillAmount(0);
    });
}

void POIScreen::EnsureResource() {
    engine::World* world = engine::World::Current();
    // Does nothing without a current world, as there is nowhere to register the layout.
    if (world && !world->FindResource(RESOURCE)) world->RegisterResource(RESOURCE, MakeTemplate());
}
