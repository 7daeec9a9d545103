#pragma once
#include <string>
#include <string_view>

// The local player as other players see him, read afresh from the settings store on every
// creation. Also owns the device identifier that sign-in derives its login from.
class UserProfile {
public:
    // The alphabet of the device identifier.
    static constexpr std::string_view Chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890";

    std::string NickName;
    int skinID = 0;
    int petID = -1;
    // 1 not mobile, 2 Android mobile, 3 other mobile.
    int PlatfromID = 1;

    // Generates and stores a nickname when the stored one has at most one character.
    UserProfile();

    // Nickname, skin, pet and platform joined by the separator.
    std::string GetProfile(char separator) const;
    std::string GetAuthData() const;

    // Seven lowercase letters, never three of one class in a row; not stored.
    static std::string GenerateNickname();
    static char RandVowl();
    static char RandNotVowl();
    // The stored identifier, made and stored on first use.
    static std::string GetRandomIdentifier();
    // `count` characters drawn uniformly from Chars.
    static std::string RandomChars(int count);
};
