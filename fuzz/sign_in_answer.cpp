// The sign-in answer ("Auth?id|?|nickname|skin|pet") as the client's request pipeline reads it.
#include "client_harness.h"
#include "fuzz_target.h"
#include "platform/settings.h"
#include "platform/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::ClientHarness client("Auth", fuzz::Text(data, size));
    client.Run(7);
    if (ServerManager::LoggedIn) {
        // What the answer set is what the store holds (a nickname of one character or none is
        // replaced by a generated one), and a signed-in client joins its room.
        FUZZ_CHECK(engine::Settings::GetInt("UserID", -1) == client.server->UserID);
        FUZZ_CHECK(text::Length16(client.server->Nickname) <= 1 ||
                   engine::Settings::GetString("MyNick", "") == client.server->Nickname);
        FUZZ_CHECK(!client.http->RequestsNamed("JoinRoom").empty());
    }
    return 0;
}
