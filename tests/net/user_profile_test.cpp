/*
 * Checks how nicknames are drawn, how a profile and its identifier are kept in the settings, and
 * how the build target reaches both the platform answers and the profile's last field. Tests
 * create a TestWorld before calling the code, because device and settings are reached through the
 * current world. With no nickname stored, a new profile generates one and writes it back, and
 * later profiles read it. The table-driven tests here make a world per row, so each row prepares
 * its own state.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>

#include "net/platform_detector.h"
#include "net/user_profile.h"
#include "platform/random.h"
#include "platform/settings.h"
#include "platform/text.h"
#include "support/test_world.h"

namespace {

// Here w and y count as vowels. The letters a, e and o stand twice, so ten places hold seven
// distinct letters. No consonant repeats, which lets kConsonants.size(), 17, serve below as the
// number of distinct consonants.
constexpr std::string_view kVowels = "aaweeyuioo";
constexpr std::string_view kConsonants = "qrtpsdghjklzxcvbm";

bool IsVowel(char c) { return kVowels.find(c) != std::string_view::npos; }
bool IsConsonant(char c) { return kConsonants.find(c) != std::string_view::npos; }

TEST(NicknameGenerator, SevenLettersNeverThreeOfOneClassInARowAndBothStartsOccur) {
    TestWorld w;
    int vowelStarts = 0;
    const int kNames = 600;
    for (int seed = 1; seed <= kNames; ++seed) {
        engine::Random::InitState(static_cast<std::uint32_t>(seed));
        const std::string name = UserProfile::GenerateNickname();
        ASSERT_EQ(name.size(), 7u) << name;
        int run = 0;
        for (std::size_t i = 0; i < name.size(); ++i) {
            ASSERT_TRUE(IsVowel(name[i]) || IsConsonant(name[i])) << name;
            // Length of the current stretch of one class: "aab" gives 1, 2, 1, and a third vowel
            // in a row would give 3 and fail. The i > 0 test comes first because the first letter
            // has no predecessor.
            run = (i > 0 && IsVowel(name[i]) == IsVowel(name[i - 1])) ? run + 1 : 1;
            ASSERT_LE(run, 2) << name;
        }
        if (IsVowel(name[0])) ++vowelStarts;
    }
    // Either class starts with an even chance.
    EXPECT_GT(vowelStarts, kNames * 2 / 5);
    EXPECT_LT(vowelStarts, kNames * 3 / 5);
}

// With even draws from ten places, a is expected about 4000 times in 20000 and w about 2000 times,
// a ratio of 2. The bounds of 1.7 and 2.3 leave room for chance but exclude equal odds.
TEST(NicknameGenerator, DoubledTableLettersAreTwiceAsLikely) {
    TestWorld w;
    std::map<char, int> vowels;
    std::map<char, int> consonants;
    const int kDraws = 20000;
    for (int i = 0; i < kDraws; ++i) {
        ++vowels[UserProfile::RandVowl()];
        ++consonants[UserProfile::RandNotVowl()];
    }
    EXPECT_EQ(vowels.size(), 7u);  // a w e y u i o
    EXPECT_EQ(consonants.size(), kConsonants.size());
    for (auto [letter, count] : vowels) EXPECT_TRUE(IsVowel(letter)) << letter;
    for (auto [letter, count] : consonants) EXPECT_TRUE(IsConsonant(letter)) << letter;
    const double ratio = static_cast<double>(vowels['a']) / vowels['w'];
    EXPECT_GT(ratio, 1.7);
    EXPECT_LT(ratio, 2.3);
}

TEST(UserProfile, FirstStartGeneratesAndStoresAndLaterProfilesReadItBack) {
    TestWorld w;
    UserProfile first;
    EXPECT_EQ(first.NickName.size(), 7u);
    EXPECT_EQ(engine::Settings::GetString("MyNick"), first.NickName);
    EXPECT_EQ(first.skinID, 0);
    EXPECT_EQ(first.petID, -1);
    EXPECT_EQ(first.GetProfile('|'), first.NickName + "|0|-1|1");

    const std::string identifier = UserProfile::GetRandomIdentifier();
    ASSERT_EQ(identifier.size(), 24u);
    for (char c : identifier) EXPECT_NE(UserProfile::Chars.find(c), std::string_view::npos) << identifier;
    EXPECT_EQ(engine::Settings::GetString("C_UID"), identifier);

    // Changed after the first profile was built, so only a profile that reads the settings again
    // can show 4 and 2.
    engine::Settings::SetInt("SelectedCar", 4);
    engine::Settings::SetInt("PlayerPet", 2);
    UserProfile second;
    EXPECT_EQ(second.NickName, first.NickName);
    EXPECT_EQ(second.skinID, 4) << "read afresh on every creation";
    EXPECT_EQ(second.petID, 2);
    EXPECT_EQ(UserProfile::GetRandomIdentifier(), identifier);
}

struct StoredNickCase {
    const char* stored;
    bool replaced;
};
// The limit counts UTF-16 units, not bytes: "\xD0\x81" and "ab" are both two bytes long, yet only
// the first is one unit and gets replaced.
const StoredNickCase kStoredNicks[] = {
    {"", true},
    {"a", true},
    {"\xD0\x81", true},          // one UTF-16 unit in two bytes
    {"ab", false},
    {"\xD0\x81\xD0\xB6", false},  // two units
};

TEST(UserProfile, StoredNicknameOfAtMostOneCharacterIsReplaced) {
    for (const auto& c : kStoredNicks) {
        TestWorld w;
        engine::Settings::SetString("MyNick", c.stored);
        UserProfile profile;
        if (c.replaced) {
            EXPECT_EQ(profile.NickName.size(), 7u) << c.stored;
            EXPECT_EQ(engine::Settings::GetString("MyNick"), profile.NickName) << c.stored;
        } else {
            EXPECT_EQ(profile.NickName, c.stored);
            EXPECT_EQ(engine::Settings::GetString("MyNick"), c.stored);
        }
    }
}

struct StoredIdCase {
    const char* stored;
    bool extended;
};
// The limit is ten UTF-16 units: nine digits are extended and ten letters are kept. Five two-byte
// letters also fill ten bytes but are extended, and 28 characters are kept without being cut.
const StoredIdCase kStoredIds[] = {
    {"", true},
    {"A", true},
    {"123456789", true},
    {"\xD0\x81\xD0\x81\xD0\x81\xD0\x81\xD0\x81", true},  // five units, ten bytes
    {"ABCDEFGHIJ", false},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZ12", false},
};

TEST(UserProfile, ShortStoredIdentifierGets24CharactersAppendedAndKept) {
    for (const auto& c : kStoredIds) {
        TestWorld w;
        // For the empty row nothing is written, so this row covers an identifier that was not
        // stored before the call.
        if (*c.stored) engine::Settings::SetString("C_UID", c.stored);
        const std::string identifier = UserProfile::GetRandomIdentifier();
        if (c.extended) {
            EXPECT_TRUE(text::StartsWith(identifier, c.stored)) << identifier;
            EXPECT_EQ(text::Length16(identifier), text::Length16(c.stored) + 24) << c.stored;
        } else {
            EXPECT_EQ(identifier, c.stored);
        }
        EXPECT_EQ(engine::Settings::GetString("C_UID"), identifier);
        EXPECT_EQ(UserProfile::GetRandomIdentifier(), identifier) << "used from then on";
    }
}

TEST(UserProfile, AuthDataOfAnAndroidPhoneWithSkinThreeAndNoPet) {
    TestWorld w;
    w.world.device().buildTarget = engine::BuildTarget::Android;
    engine::Settings::SetString("MyNick", "maks");
    engine::Settings::SetInt("SelectedCar", 3);
    UserProfile profile;
    // The text is GetProfile('|'), here "maks|3|-1|2" with 11 characters, followed by "%0|", which
    // makes the 14 checked below. The 2 comes from the Android target set above.
    EXPECT_EQ(profile.GetAuthData(), "maks|3|-1|2%0|");
    EXPECT_EQ(profile.GetAuthData().size(), 14u);
    EXPECT_EQ(profile.GetProfile(' '), "maks 3 -1 2");
}

struct TargetCase {
    engine::BuildTarget target;
    bool mobile;
    bool android;
    int platformCode;
};
const TargetCase kTargets[] = {
    {engine::BuildTarget::Desktop, false, false, 1},
    {engine::BuildTarget::Android, true, true, 2},
};

TEST(PlatformDetector, BuildTargetFixesTheAnswersAndTheProfileCode) {
    for (const auto& c : kTargets) {
        TestWorld w;
        w.world.device().buildTarget = c.target;
        EXPECT_EQ(PlatformDetector::IsMobile(), c.mobile);
        EXPECT_EQ(PlatformDetector::IsAndroidMobile(), c.android);
        EXPECT_FALSE(PlatformDetector::IsIOSMobile());
        EXPECT_EQ(UserProfile().PlatfromID, c.platformCode);
    }
}

TEST(PlatformDetector, EachWorldAnswersForItsOwnTarget) {
    TestWorld android;
    android.world.device().buildTarget = engine::BuildTarget::Android;
    TestWorld desktop;
    // Both worlds stay alive and only the current one changes. Returning to the Android world at
    // the end shows that its target outlived the switch, and a new profile is built each time to
    // pick up the code.
    android.world.MakeCurrent();
    EXPECT_TRUE(PlatformDetector::IsAndroidMobile());
    desktop.world.MakeCurrent();
    EXPECT_FALSE(PlatformDetector::IsAndroidMobile());
    EXPECT_EQ(UserProfile().PlatfromID, 1);
    android.world.MakeCurrent();
    EXPECT_EQ(UserProfile().PlatfromID, 2);
}

}  // namespace
