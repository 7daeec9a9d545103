// The join answer ("JoinRoom?room@..."): the client always ends up in a room it can name.
#include "client_harness.h"
#include "fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::ClientHarness client("JoinRoom", fuzz::Text(data, size));
    client.Run(7);
    if (client.manager->IsOnline()) {
        const std::string& room = client.server->CurrentRoom();
        FUZZ_CHECK(!room.empty());
        FUZZ_CHECK(room.find('@') == std::string::npos);
        FUZZ_CHECK(room.front() != '!');
    }
    return 0;
}
