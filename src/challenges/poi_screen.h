#pragma once
#include "platform/rendering.h"
#include "platform/scene.h"
#include "platform/ui.h"

// The screen overlay of the points of interest, made from the "POIScreen" resource on the first
// report and shared by every spot until one closes it.
class POIScreen : public engine::Component {
public:
    static constexpr const char* RESOURCE = "POIScreen";

    // The overlay on screen, or null.
    static POIScreen* Instance();

    engine::Ref<engine::Image> _fillBar;

    static void ReportProgress(float _progress);
    static void ReportProgress(float _progress, engine::Color _color);
    void IReportProgress(float _progress);
    void IReportProgress(float _progress, engine::Color _color);
    static void CloseScreen();

    // The overlay's layout: a canvas with a bar that fills from the left.
    static engine::Template MakeTemplate();
    // Registers the overlay with the current world unless it already has one.
    static void EnsureResource();

private:
    static POIScreen* Open();
    static engine::WorldLocal<engine::Ref<POIScreen>> instance;
};
