/*
 * Passes banner and interstitial requests to the current world's ads service, and does nothing
 * when there is no world or no service.
 */
#include "platform/ads.h"

#include "engine/world.h"

namespace engine {

AdsService* Ads::service() {
    World* world = World::Current();
    return world ? world->ads() : nullptr;
}

void AdBanner::OnEnable() {
    if (AdsService* ads = Ads::service()) ads->SetBannerWanted(true);
}

void AdBanner::OnDisable() {
    if (AdsService* ads = Ads::service()) ads->SetBannerWanted(false);
}

void AdInterstitial::Present() {
    if (AdsService* ads = Ads::service()) ads->PresentInterstitial();
}

}  // namespace engine
