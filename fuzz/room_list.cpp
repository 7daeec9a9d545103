// The room list answers ("RoomsOnline?" and "GetRooms?"): "name.x/player|player&..." entries
// become one player count per room name.
#include <algorithm>

#include "client_harness.h"
#include "fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first byte picks the request, so both answers are fuzzed from one corpus.
    const bool getRooms = size > 0 && (data[0] & 1);
    const std::string answer = size > 0 ? fuzz::Text(data + 1, size - 1) : std::string();
    fuzz::ClientHarness client(getRooms ? "GetRooms" : "RoomsOnline", answer, false);
    if (getRooms) client.server->GetRooms();
    client.Run(4);
    for (const RoomsOnline::RoomData& room : RoomsOnline::roomDatas.get()) {
        FUZZ_CHECK(room.RoomName.find_first_of("./&") == std::string::npos);
        const std::string& players = room.PlayersData;
        FUZZ_CHECK(players == "-" || (!players.empty() && players[0] != '0' &&
                                      std::all_of(players.begin(), players.end(), [](char c) { return c >= '0' && c <= '9'; })));
    }
    return 0;
}
