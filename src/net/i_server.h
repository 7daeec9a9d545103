#pragma once
#include <string>

// The game server as the multiplayer manager sees it.
class IServer {
public:
    virtual ~IServer() = default;

    // True once a sign-in answer has arrived.
    virtual bool IsConnected() const = 0;
    // `payload` carries the room id and the profile for servers that want them; `roomName` is
    // the room id in decimal.
    virtual void JoinRoom(const std::string& payload, const std::string& roomName) = 0;
    virtual void LeaveRoom() = 0;
    // Sends one position report.
    virtual void SetUserData(const std::string& newData) = 0;
};
