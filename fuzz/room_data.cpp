// The room data answer ("state^id%profile%ticks#id%profile%ticks...") through the reader the
// game uses: the multiplayer manager hands the room state to its component and each entry to
// a remote player made from the game's template, which decodes its ticks and replays them.
#include <map>
#include <string>

#include "content/remote_player_template.h"
#include "fuzz_target.h"
#include "multiplayer/multiplayer_world.h"
#include "multiplayer/tick_codec.h"

namespace {

std::vector<content::CarModel> BareCars() {
    std::vector<content::CarModel> cars;
    for (int i = 0; i < 3; ++i) cars.push_back({"Car " + std::to_string(i), [](engine::GameObject&) {}});
    return cars;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string payload = fuzz::Text(data, size);
    MultiplayerWorld world;
    world.manager->_playerTemplate = content::RemotePlayerTemplate(BareCars());
    world.GoOnline();

    // Twice: the first answer creates the players, the second updates them.
    for (int answer = 0; answer < 2; ++answer) {
        world.manager->UpdateFromServer(payload);
        world.Frame();

        // Entries by nickname, as the manager tells players apart.
        const std::string_view players = TickCodec::SplitRoomData(payload).players;
        std::map<std::string, int, std::less<>> listed;
        for (std::size_t start = 0; start <= players.size();) {
            std::size_t end = players.find(TickCodec::PLAYERS_SPLIT, start);
            if (end == std::string_view::npos) end = players.size();
            ++listed[std::string(TickCodec::EntryNickname(players.substr(start, end - start)))];
            start = end + 1;
        }
        std::map<std::string, int> shown;
        for (const MPPlayer* remote : world.Remotes()) {
            // Never the local player, never a nameless one, never more than the answer lists.
            FUZZ_CHECK(!remote->Nickname.empty());
            FUZZ_CHECK(remote->Nickname != "maks");
            const auto entries = listed.find(remote->Nickname);
            FUZZ_CHECK(entries != listed.end() && ++shown[remote->Nickname] <= entries->second);
        }
    }
    // The room's state never gains a parameter from what was received.
    FUZZ_CHECK(world.roomState->roomParams.size() == 1 && world.roomState->roomParams[0].Name == "door");
    world.manager->UpdateFromServer("");
    world.Frame();
    FUZZ_CHECK(world.Remotes().empty());
    return 0;
}
