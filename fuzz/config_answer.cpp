// The network configuration answer ("Config?period%ticks%buffering"), read by the multiplayer
// manager: whatever it says, the settings stay within their bounds.
#include "client_harness.h"
#include "fuzz_target.h"
#include "multiplayer/network_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::ClientHarness client("Config", fuzz::Text(data, size), false);
    client.Run(4);
    const float delay = NetworkSettings::ReportingDelay;
    FUZZ_CHECK(delay >= 0.05f && delay <= 20.0f);
    FUZZ_CHECK(NetworkSettings::TransformTicks >= 1 && NetworkSettings::TransformTicks <= 30);
    FUZZ_CHECK(NetworkSettings::BufferingMult >= 1 && NetworkSettings::BufferingMult <= 5);
    return 0;
}
