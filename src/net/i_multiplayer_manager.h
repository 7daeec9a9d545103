#pragma once
#include <string>

// What the server client hands to the multiplayer manager on its own scene object: the
// answers that drive online play. The multiplayer manager implements it.
class IMultiplayerManager {
public:
    virtual ~IMultiplayerManager() = default;

    // The join answer has been applied (also after a refused join).
    virtual void JoinRoomResult() = 0;
    // A room-data answer.
    virtual void UpdateFromServer(const std::string& payload) = 0;
    // The network configuration answer.
    virtual void Setup(const std::string& payload) = 0;
    // Sign-in done; `payload` is the user id in decimal.
    virtual void ConnectedResult(const std::string& payload) = 0;
    // The stored nickname, skin or pet changed: rebuild the local profile.
    virtual void RegenerateUserProfile() = 0;
};
