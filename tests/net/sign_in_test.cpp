/*
 * Follows sign-in from the stored identifier to the applied answer. In its first frame the client
 * posts Config and Auth, deriving login and password from the C_UID setting, which it creates or
 * extends when needed. The Auth answer is then either applied whole, to the fields, the settings
 * and the multiplayer manager, or rejected whole. An answer arrives in one frame and is picked up
 * in the next, which is why the tests step two frames before looking at results.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "net/client_world.h"
#include "net/server_manager.h"
#include "net/user_profile.h"
#include "platform/settings.h"
#include "platform/text.h"

namespace {

using Reply = engine::ScriptedHttp::Reply;

// printf '%s' TEXT | iconv -f UTF-8 -t UTF-16LE | xxhsum -H2
constexpr const char* kHashABCDEFGH = "0ad397cd7cc4f7419ae8dc2716f4f22d";
// Hashes of the passwords named in the constants, in which "sharp" stands for the # character.
constexpr const char* kHash12345678 = "8e314e94696895e46fcf1add44243d92";
constexpr const char* kHashABCDEFsharpH = "d4fcfdfa06b061c1f6fda99f34b58432";

TEST(SignIn, FirstFramePostsConfigThenAuthBothInFlight) {
    // Passing false leaves requests unanswered, so both are still pending after the frame and
    // neither waits for the other.
    ClientWorld w(false);
    w.Frame();
    const auto& sent = w.http->requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].url, "https://game.test/drive/setuper.php");
    EXPECT_EQ(sent[0].fields, (std::vector<engine::FormField>{{"Request", "Config"}}));
    EXPECT_EQ(sent[1].url, "https://game.test/drive/usercontroller.php");
    EXPECT_EQ(sent[1].Field("Request"), "Auth");
    EXPECT_EQ(w.http->pendingCount(), 2u);
}

TEST(SignIn, ConfigAnswerGoesToTheMultiplayerManager) {
    ClientWorld w;
    w.Frame();
    w.Frame();  // answered in the first frame, picked up in the second
    ASSERT_FALSE(w.multiplayer->calls.empty());
    EXPECT_EQ(w.multiplayer->calls.front(), "Setup:2000%12%2");
}

struct DerivationCase {
    const char* storedIdentifier;
    const char* login;
    const char* passwordHash;
};
// The login is cut out first and loses its separators afterwards, so it can end up shorter than
// 16: "#H!J@L&N?P Q/S|U" becomes "HJLNPQSU". The password keeps them, and its hash in the last row
// is of "ABCDEF#H".
const DerivationCase kDerivations[] = {
    {"ABCDEFGHIJKLMNOPQRSTUVWX", "GHIJKLMNOPQRSTUV", kHashABCDEFGH},
    {"12345678ABCDEFGHIJKLMNOP", "78ABCDEFGHIJKLMN", kHash12345678},
    // characters 7 to 22 hold all eight separators
    {"ABCDEF#H!J@L&N?P Q/S|UWX", "HJLNPQSU", kHashABCDEFsharpH},
};

TEST(SignIn, LoginIsCharacters7To22AndPasswordCharacters1To8OfTheIdentifier) {
    for (const auto& c : kDerivations) {
        ClientWorld w(false);
        engine::Settings::SetString("C_UID", c.storedIdentifier);
        w.Frame();
        const std::vector<engine::CapturedRequest> auth = w.Sent("Auth");
        ASSERT_EQ(auth.size(), 1u);
        EXPECT_EQ(auth[0].fields, (std::vector<engine::FormField>{
                                      {"Request", "Auth"}, {"Login", c.login}, {"Password", c.passwordHash}}))
            << c.storedIdentifier;
        EXPECT_EQ(w.server->UserLogin, c.login);
        EXPECT_EQ(w.server->UserPass, text::Substring16(c.storedIdentifier, 0, 8));
        EXPECT_EQ(engine::Settings::GetString("C_UID"), c.storedIdentifier) << "a full identifier stays";
    }
}

TEST(SignIn, EveryStartDerivesTheSameLogin) {
    ClientWorld w(false);
    w.Frame();
    // A second ServerManager in the same world shares the settings, as a later start of the game
    // would. It finds the identifier stored by the first and must not make a new one.
    engine::GameObject* again = w.world.CreateObject("SecondServer");
    ServerManager* second = again->AddComponent<ServerManager>();
    second->ServerURL = w.server->ServerURL;
    second->GameFolder = w.server->GameFolder;
    w.Frame();
    const std::vector<engine::CapturedRequest> auth = w.Sent("Auth");
    ASSERT_EQ(auth.size(), 2u);
    EXPECT_EQ(auth[1].fields, auth[0].fields);
    EXPECT_EQ(second->UserPass, w.server->UserPass);
}

TEST(SignIn, IdentifierTooShortForALoginIsExtendedTo24AndStored) {
    // A login needs 22 characters. The first identifier has 10, so 12 characters of the login are
    // generated; the second has 21 and is just one short. Both are filled up to 24.
    for (const char* stored : {"ABCDEFGHIJ", "ABCDEFGHIJKLMNOPQRSTU"}) {
        ClientWorld w(false);
        engine::Settings::SetString("C_UID", stored);
        w.Frame();
        const std::string identifier = engine::Settings::GetString("C_UID");
        ASSERT_EQ(identifier.size(), 24u) << stored;
        EXPECT_TRUE(text::StartsWith(identifier, stored));
        for (char ch : identifier) EXPECT_NE(UserProfile::Chars.find(ch), std::string_view::npos) << identifier;
        // Equality with the raw slice also shows that it holds no separator, as one would have
        // been removed from the login.
        EXPECT_EQ(w.Sent("Auth").at(0).Field("Login"), identifier.substr(6, 16));
        EXPECT_EQ(w.server->UserPass, "ABCDEFGH");
    }
}

struct FixCase {
    const char* input;
    const char* fixed;
};
// The first input has each of the eight separators once. A string of separators alone becomes
// empty, other punctuation stays, and multi-byte UTF-8 letters pass through whole.
const FixCase kFixes[] = {
    {"a|b#c/d?e f!g@h&i", "abcdefghi"},
    {"||##", ""},
    {"Racer_1-2.3,4:5;6~7*8(9)[0]{x}$%^=+'\"\\", "Racer_1-2.3,4:5;6~7*8(9)[0]{x}$%^=+'\"\\"},
    {"\xD0\x81\xD0\xB6 \xD0\xB8\xD0\xBA!", "\xD0\x81\xD0\xB6\xD0\xB8\xD0\xBA"},
};

TEST(SignIn, FixStringRemovesOnlyTheEightSeparators) {
    for (const auto& c : kFixes) EXPECT_EQ(ServerManager::FixString(c.input), c.fixed) << c.input;
}

TEST(SignIn, StringHashIsTheTextHashIn32HexDigits) {
    EXPECT_EQ(ServerManager::StringHash("ABCDEFGH"), kHashABCDEFGH);
    EXPECT_EQ(ServerManager::StringHash("12345678"), kHash12345678);
}

// Only the form carries the hash; UserPass keeps the clear text, from which later requests can be
// hashed again.
TEST(SignIn, AuthKeepsTheLoginFixedAndThePasswordClear) {
    ClientWorld w;
    w.Boot();
    w.server->Auth("GH IJ|KL", "ABCDEFGH");
    EXPECT_EQ(w.server->UserLogin, "GHIJKL");
    EXPECT_EQ(w.server->UserPass, "ABCDEFGH");
    // The last one, since Boot() has already sent an Auth of its own.
    const engine::CapturedRequest auth = w.Sent("Auth").back();
    EXPECT_EQ(auth.Field("Login"), "GHIJKL");
    EXPECT_EQ(auth.Field("Password"), kHashABCDEFGH);
}

// ---- the sign-in answer ----

struct AnswerCase {
    // Fields separated by |: the user id, one that the test does not check, the nickname, the skin
    // and the pet.
    const char* payload;
    std::optional<int> storedSkin;
    std::optional<int> storedPet;
    bool applied;
    // Expected settings after an applied answer; the rows that are rejected do not use these two.
    int skin;
    int pet;
};
// A skin of 0 or below gives way to a stored one, so 0 with 5 stored stays 5; with nothing stored,
// 0 is written. For the pet, 0 is a real choice and replaces a stored 4, while -1 gives way to it.
// Extra fields are ignored. Fewer than five fields, or a number with a stray letter, fraction or
// space, rejects the whole answer.
const AnswerCase kAnswers[] = {
    {"42|x|Racer|7|3", std::nullopt, std::nullopt, true, 7, 3},
    {"42|x|Racer|0|3", 5, std::nullopt, true, 5, 3},
    {"42|x|Racer|7|3", 5, std::nullopt, true, 7, 3},
    {"42|x|Racer|0|3", std::nullopt, std::nullopt, true, 0, 3},
    {"42|x|Racer|-2|3", 5, std::nullopt, true, 5, 3},
    {"42|x|Racer|7|-1", std::nullopt, std::nullopt, true, 7, -1},
    {"42|x|Racer|7|-1", std::nullopt, 4, true, 7, 4},
    {"42|x|Racer|7|0", std::nullopt, 4, true, 7, 0},
    {"42|x|Racer|7|3|extra|more", std::nullopt, std::nullopt, true, 7, 3},
    {"42|x|Racer|7", 5, 4, false, 5, 4},
    {"", std::nullopt, std::nullopt, false, 0, 0},
    {"4x2|x|Racer|7|3", std::nullopt, std::nullopt, false, 0, 0},
    {"42|x|Racer|7.5|3", std::nullopt, std::nullopt, false, 0, 0},
    {"42|x|Racer|7| 3", std::nullopt, std::nullopt, false, 0, 0},
};

TEST(SignInAnswer, AppliesIdNicknameSkinAndPetOrChangesNothing) {
    for (const auto& c : kAnswers) {
        ClientWorld w;
        if (c.storedSkin) engine::Settings::SetInt("PlayerSkin", *c.storedSkin);
        if (c.storedPet) engine::Settings::SetInt("PlayerPet", *c.storedPet);
        w.http->ReplyTo("Auth", std::string("Auth?") + c.payload);
        w.Frame();
        w.Frame();  // answered in the first frame, picked up in the second

        // Holds for rejected payloads too: any Auth answer that is not a server error counts as
        // connected, whereas LoggedIn needs a usable payload.
        EXPECT_TRUE(w.server->IsConnected()) << c.payload;
        EXPECT_EQ(ServerManager::LoggedIn.get(), c.applied) << c.payload;
        if (c.applied) {
            EXPECT_EQ(w.server->UserID, 42);
            EXPECT_EQ(w.server->Nickname, "Racer");
            // The default of -7 appears in no row, so a setting that was never written cannot pass
            // for an expected value.
            EXPECT_EQ(engine::Settings::GetInt("UserID", -7), 42);
            EXPECT_EQ(engine::Settings::GetString("MyNick"), "Racer");
            EXPECT_EQ(engine::Settings::GetInt("PlayerSkin", -7), c.skin) << c.payload;
            EXPECT_EQ(engine::Settings::GetInt("PlayerPet", -7), c.pet) << c.payload;
            EXPECT_EQ(w.multiplayer->calls,
                      (std::vector<std::string>{"Setup:2000%12%2", "RegenerateUserProfile", "ConnectedResult:42"}));
            EXPECT_EQ(w.multiplayer->nickAtRegenerate, "Racer") << "rebuilt after the nickname is stored";
            // LoggedIn must be set before ConnectedResult is called, so that the callback already
            // sees a signed-in client.
            EXPECT_TRUE(w.multiplayer->loggedInAtConnected);
        } else {
            // The same message is logged for a malformed number as for missing fields.
            EXPECT_TRUE(w.LoggedError(std::string("Datas too short: ") + c.payload)) << c.payload;
            EXPECT_EQ(w.server->UserID, 0);
            EXPECT_FALSE(engine::Settings::HasKey("UserID"));
            EXPECT_NE(engine::Settings::GetString("MyNick"), "Racer");
            if (c.storedSkin) {
                EXPECT_EQ(engine::Settings::GetInt("PlayerSkin"), *c.storedSkin);
            } else {
                EXPECT_FALSE(engine::Settings::HasKey("PlayerSkin"));
            }
            if (c.storedPet) {
                EXPECT_EQ(engine::Settings::GetInt("PlayerPet"), *c.storedPet);
            } else {
                EXPECT_FALSE(engine::Settings::HasKey("PlayerPet"));
            }
            EXPECT_EQ(w.multiplayer->calls, std::vector<std::string>{"Setup:2000%12%2"}) << c.payload;
        }
    }
}

// An answer that starts with an exclamation mark is a completed request, not a failed one, so it
// does not enter the re-send queue. Running to 30 s covers several turns of the re-send cycle.
TEST(SignInAnswer, ServerErrorLeavesTheClientSignedOutWithoutRetry) {
    ClientWorld w;
    w.http->ReplyTo("Auth", "!Unknown device");
    w.Frame();
    w.RunTo(30);
    EXPECT_TRUE(w.LoggedError("Error: Unknown device"));
    EXPECT_FALSE(ServerManager::LoggedIn.get());
    EXPECT_FALSE(w.server->IsConnected());
    EXPECT_EQ(w.server->UserID, 0);
    EXPECT_EQ(w.Sent("Auth").size(), 1u);
}

TEST(SignInAnswer, FailedConfigIsNotRepeatedFailedAuthIs) {
    ClientWorld w;
    w.http->ReplyTo("Config", Reply::ConnectionError("down"));
    // Fails only once; the repeated Auth gets the default answer, which signs the client in.
    w.http->ReplyTo("Auth", Reply::ConnectionError("down"));
    w.Frame();
    w.RunTo(10);
    EXPECT_EQ(w.Sent("Config").size(), 1u);
    EXPECT_GE(w.Sent("Auth").size(), 2u);
    EXPECT_TRUE(ServerManager::LoggedIn.get()) << "the re-sent Auth was answered";
}

}  // namespace
