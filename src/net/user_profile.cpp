/*
 * Loads the local player's profile from the settings store and joins it into separator-delimited
 * strings. Construction copies the settings into the fields, so later changes to the store do not
 * reach an existing object. Nicknames and the device identifier are both built by repeated random
 * picks from a letter table.
 */
#include "net/user_profile.h"

#include "net/platform_detector.h"
#include "platform/random.h"
#include "platform/settings.h"
#include "platform/text.h"

namespace {
// Doubled letters are meant: they make those letters twice as likely.
constexpr std::string_view kVowels = "aaweeyuioo";
constexpr std::string_view kConsonants = "qrtpsdghjklzxcvbm";

char RandomOf(std::string_view table) {
    return table[static_cast<std::size_t>(engine::Random::Range(0, static_cast<int>(table.size())))];
}
}  // namespace

UserProfile::UserProfile() {
    NickName = engine::Settings::GetString("MyNick", "");
    // A stored name of zero or one character is replaced and saved, so the next profile reads the
    // same generated nickname.
    if (text::Length16(NickName) <= 1) {
        NickName = GenerateNickname();
        engine::Settings::SetString("MyNick", NickName);
    }
    skinID = engine::Settings::GetInt("SelectedCar", 0);
    petID = engine::Settings::GetInt("PlayerPet", -1);
    if (!PlatformDetector::IsMobile()) {
        PlatfromID = 1;
    } else if (PlatformDetector::IsAndroidMobile()) {
        PlatfromID = 2;
    } else {
        PlatfromID = 3;
    }
}

std::string UserProfile::GetProfile(char separator) const {
    return NickName + separator + std::to_string(skinID) + separator + std::to_string(petID) + separator +
           std::to_string(PlatfromID);
}

// Nickname "bob", skin 0, pet -1 and platform 1 give "bob|0|-1|1%0|".
std::string UserProfile::GetAuthData() const { return GetProfile('|') + "%0|"; }

std::string UserProfile::GenerateNickname() {
    std::string nickname;
    bool lastWasVowel = true;
    int run = 0;
    for (int i = 0; i < 7; ++i) {
        // The coin is drawn only when the run does not force a switch.
        if (run == 2 || engine::Random::Range(0, 2) == 1) {
            lastWasVowel = !lastWasVowel;
            nickname += lastWasVowel ? RandVowl() : RandNotVowl();
            // Zeroed before the shared increment, so the new letter counts as 1. After two vowels
            // run is 2, and the third letter must be a consonant.
            run = 0;
        } else {
            nickname += lastWasVowel ? RandVowl() : RandNotVowl();
        }
        ++run;
    }
    return nickname;
}

char UserProfile::RandVowl() { return RandomOf(kVowels); }

char UserProfile::RandNotVowl() { return RandomOf(kConsonants); }

std::string UserProfile::GetRandomIdentifier() {
    std::string identifier = engine::Settings::GetString("C_UID", "");
    if (text::Length16(identifier) > 9) return identifier;
    // Extends a short stored value instead of discarding it: 5 characters become 29, which passes
    // the length check next time.
    identifier += RandomChars(24);
    engine::Settings::SetString("C_UID", identifier);
    return identifier;
}

std::string UserProfile::RandomChars(int count) {
    std::string chars;
    for (int i = 0; i < count; ++i) chars += RandomOf(Chars);
    return chars;
}
