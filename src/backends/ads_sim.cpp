/*
 * Acts out an ads SDK by the clock: requests just set a flag or a counter, and Poll turns them
 * into ads and events. Each poll handles start-up, then the end of an open ad, then new requests,
 * so an ad that ends can make room for another in the same poll.
 */
#include "backends/ads_sim.h"

#include <utility>

namespace engine {

SimulatedAds::SimulatedAds() = default;

SimulatedAds::SimulatedAds(Options given) : options(std::move(given)) {}

void SimulatedAds::Poll(double now) {
    if (!started) {
        started = true;
        startedAt = now;
    }
    if (!initialised && !failed && now - startedAt >= options.initDelaySec) {
        if (options.initError.empty()) {
            initialised = true;
            inited.Raise();
        } else {
            failed = true;
            initFailed.Raise(options.initError);
        }
    }

    if (open != Showing::Nothing) {
        const double shownFor = now - openedAt;
        if (open == Showing::Interstitial) {
            if (closeAsked || shownFor >= options.interstitialSec) Close(false);
        } else if (shownFor >= options.rewardedSec) {
            Close(true);
        } else if (closeAsked || (options.skipRewarded && shownFor >= options.skipAfterSec)) {
            Close(false);
        }
    }
    // Cleared even with no ad open, so an old request cannot close the next ad.
    closeAsked = false;

    // A request the SDK cannot serve now is dropped, as a real one drops it; a rewarded
    // request still hears its end, so that its caller is never left waiting.
    if (rewardedAsked > 0) {
        if (initialised && open == Showing::Nothing) {
            --rewardedAsked;
            Open(Showing::Rewarded, now);
        }
        // With two requests waiting, the first opens and the second hears false.
        for (; rewardedAsked > 0; --rewardedAsked) rewardedFinished.Raise(false);
    }
    if (interstitialAsked) {
        interstitialAsked = false;
        if (initialised && open == Showing::Nothing && now - lastInterstitialAt >= options.interstitialPacingSec) {
            lastInterstitialAt = now;
            Open(Showing::Interstitial, now);
        }
    }
}

void SimulatedAds::Open(Showing kind, double now) {
    open = kind;
    openedAt = now;
    if (kind == Showing::Interstitial) {
        ++interstitials;
    } else {
        ++rewardeds;
    }
    adStarted.Raise();
}

void SimulatedAds::Close(bool watched) {
    const Showing was = open;
    // Reset before the events, so their handlers see no ad showing.
    open = Showing::Nothing;
    if (was == Showing::Rewarded) rewardedFinished.Raise(watched);
    adClosed.Raise();
}

}  // namespace engine
