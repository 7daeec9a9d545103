#pragma once
#include <memory>
#include <string>
#include <vector>

#include "net/i_server.h"
#include "platform/event.h"
#include "platform/http.h"
#include "platform/routines.h"
#include "platform/scene.h"
#include "platform/ui.h"

// The one component through which the game talks to its game server: URL-encoded form posts
// answered by "Name?payload" texts, with a watchdog for stalled requests, a re-send queue for
// failed sign-ins and joins, sign-in, and the room endpoints.
class ServerManager : public engine::Component, public IServer {
public:
    // One attempt at posting a request.
    struct RequestProcessing {
        using TextList = std::shared_ptr<const std::vector<std::string>>;

        RequestProcessing(std::vector<std::string> fields, std::vector<std::string> values, std::string path);
        // A new attempt at the same request: the same name, lists and path, a new creation time.
        static std::shared_ptr<RequestProcessing> CopyOf(const RequestProcessing& original);

        std::string Name;
        engine::RoutineHandle PostProcessing;
        // Real time of creation, not of sending.
        float RequestTime = 0;
        TextList Fields;
        TextList Values;
        std::string Path;
        std::shared_ptr<engine::HttpRequest> HttpRequest;

    private:
        RequestProcessing() = default;
    };
    using Record = std::shared_ptr<RequestProcessing>;

    static engine::WorldLocal<engine::Ref<ServerManager>> Instance;
    // Raised with the round-trip time in milliseconds of every completed request.
    static engine::WorldLocal<engine::Event<int>> PingUpdated;
    // A sign-in answer has been applied in full.
    static engine::WorldLocal<bool> LoggedIn;

    // Base URL ending in "/": https, or plain http only to a loopback host.
    std::string ServerURL;
    // While "NONE" nothing is posted.
    std::string GameFolder = "NONE";

    std::vector<Record> PostsSent;
    // At most one record per name.
    std::vector<Record> BadPostsQue;
    engine::RoutineHandle PostsFetcher;
    engine::RoutineHandle BadPostsProcessing;
    bool lastRequestSuccessfull = false;

    bool _optimizeBadRequests = true;
    int pendingSyncs = 0;
    int badRequestsPrevented = 0;
    int reqCount = 0;
    float totalTime = 0;
    engine::Ref<engine::RichTextLabel> _badReqT;
    engine::Ref<engine::GameObject> _badReqLabel;

    std::string UserLogin;
    // The clear password; only its hash is ever sent, and it is never logged.
    std::string UserPass;
    int UserID = 0;
    std::string Nickname;

    void Awake() override;
    void Start() override;
    void OnDestroy() override;

    // The single entry point of every operation: "Request" and the request name come first.
    void NewRequest(std::vector<std::string> fields, std::vector<std::string> values, std::string path);
    void ResendRequest(Record request);

    bool IsConnected() const override { return isConnected; }
    const std::string& CurrentRoom() const { return currentRoom; }

    void RequestConfigSetup();
    void AuthorizePlayer();
    void Auth(const std::string& login, const std::string& pass);
    void AuthAnswer(const std::string& answer);
    void CustomRequest();

    void JoinRoom(const std::string& payload, const std::string& roomName) override;
    void SetUserData(const std::string& newData) override;
    void LeaveRoom() override;
    void GetRoomsOnline();
    void GetRoomONLINEData(const std::string& roomID);
    void GetRooms();

    // Removes the characters that separate fields in the server's texts.
    static std::string FixString(std::string text);
    // The password hash: 32 hexadecimal digits.
    static std::string StringHash(const std::string& text);

private:
    engine::Routine Post(Record record, RequestProcessing::TextList fields, RequestProcessing::TextList values,
                         std::string path);
    engine::Routine PostsFetcherC();
    engine::Routine BadPostsProcessingC();

    void Dispatch(const RequestProcessing& record, const std::string& answerName, const std::string& payload);
    void JoinRoomAnswer(const RequestProcessing& record, const std::string& payload);
    // Login, user id and password hash of room requests: the sign-in data, or the device's
    // own identity when a tool drives the client.
    std::vector<std::string> Credentials() const;
    std::string RoomPath() const;

    bool isConnected = false;
    std::string currentRoom;
};
