/*
 * Posts form requests to the game server and routes the answers to the components that use them.
 * NewRequest wraps fields and values in a record and starts Post, which sends it, waits and hands
 * a usable answer to Dispatch. PostsSent holds the records in flight: their names block
 * duplicates, and a watchdog replaces those that take too long. Failed sign-ins and joins wait in
 * BadPostsQue until a request of that name succeeds. Auth has to be answered before room requests
 * carry the player's own user id.
 */
#include "net/server_manager.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "multiplayer/network_settings.h"
#include "net/i_multiplayer_manager.h"
#include "net/i_rooms_online.h"
#include "net/user_profile.h"
#include "platform/device.h"
#include "platform/hash.h"
#include "platform/log.h"
#include "platform/numbers.h"
#include "platform/settings.h"
#include "platform/text.h"
#include "platform/time.h"
#include "services/other_extentions.h"

engine::WorldLocal<engine::Ref<ServerManager>> ServerManager::Instance;
engine::WorldLocal<engine::Event<int>> ServerManager::PingUpdated;
engine::WorldLocal<bool> ServerManager::LoggedIn{false};

namespace {

// Plain decimal only: an octal or hexadecimal form ("0127" is 87) is never taken for 127.
bool IsDecimalOctet(std::string_view part) {
    if (part.empty() || part.size() > 3) return false;
    if (!std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
    // The checks above leave one to three digits, so the parsed number is at most 999 and only the
    // upper bound is left to test: 255 passes, 256 fails.
    std::optional<std::int32_t> value = text::ParseInt(part);
    return value && *value <= 255;
}

// `host` as the transport reads it: lowercase, IPv4 in dotted decimal, IPv6 in brackets.
bool IsLoopbackHost(std::string_view host) {
    if (host == "localhost" || host == "[::1]") return true;
    const std::vector<std::string> parts = text::Split(host, '.');
    if (parts.size() != 4) return false;
    for (const std::string& part : parts) {
        if (!IsDecimalOctet(part)) return false;
    }
    return parts[0] == "127";
}

// The password hash must not cross a network in the clear: https anywhere, plain http only to
// this machine. The whole request URL is checked, so a folder cannot move the host, and the
// host is the one the transport itself will connect to, not one read here another way.
bool IsSecureRequestURL(std::string_view url) {
    const std::optional<engine::HttpDestination> destination = engine::Http::DestinationOf(url);
    // A URL whose destination cannot be worked out is refused, not given the benefit of the doubt.
    if (!destination) return false;
    if (destination->scheme == "https") return true;
    return destination->scheme == "http" && IsLoopbackHost(destination->host);
}

std::string FieldValue(const ServerManager::RequestProcessing& record, std::string_view field) {
    const auto& fields = *record.Fields;
    const auto& values = *record.Values;
    // Stops at the shorter list, since the two may differ in length. The first field of that name
    // wins, and an absent field gives an empty string.
    for (std::size_t i = 0; i < fields.size() && i < values.size(); ++i) {
        if (fields[i] == field) return values[i];
    }
    return {};
}

}  // namespace

// ---- the record ----

ServerManager::RequestProcessing::RequestProcessing(std::vector<std::string> fields, std::vector<std::string> values,
                                                    std::string path)
    : Name(values.empty() ? "NONE" : values.front()),
      RequestTime(engine::Time::realtimeSinceStartup()),
      Fields(std::make_shared<const std::vector<std::string>>(std::move(fields))),
      Values(std::make_shared<const std::vector<std::string>>(std::move(values))),
      Path(std::move(path)) {}

std::shared_ptr<ServerManager::RequestProcessing> ServerManager::RequestProcessing::CopyOf(
    const RequestProcessing& original) {
    // The default constructor is private, which std::make_shared cannot reach, so the object is
    // created with new inside the class.
    std::shared_ptr<RequestProcessing> copy(new RequestProcessing());
    copy->Name = original.Name;
    // A fresh time lets the watchdog measure the new attempt alone. With the old time the copy
    // would already be over the age limit and be replaced again on the next pass.
    copy->RequestTime = engine::Time::realtimeSinceStartup();
    // The lists are const and shared, so both records can point to the same ones without copying
    // the text. The routine handle and the HTTP request stay empty, as they belong to one attempt.
    copy->Fields = original.Fields;
    copy->Values = original.Values;
    copy->Path = original.Path;
    return copy;
}

// ---- lifecycle ----

void ServerManager::Awake() {
    // A component that fails to claim the slot leaves here and does no further setup.
    if (!engine::ClaimInstance(Instance, this, engine::InstanceRule::FirstKeeps)) return;
    Hide(_badReqLabel);
}

void ServerManager::Start() {
    // A tool driving the client uses the device's own identity, not a player's sign-in.
    if (!engine::Device::isPlaying()) return;
    // The two requests have different names, so neither blocks the other, and their answers may
    // arrive in either order.
    RequestConfigSetup();
    AuthorizePlayer();
}

void ServerManager::OnDestroy() {
    for (const Record& record : PostsSent) {
        if (record->HttpRequest) record->HttpRequest->Abort();
    }
}

// ---- the pipeline ----

void ServerManager::NewRequest(std::vector<std::string> fields, std::vector<std::string> values, std::string path) {
    Record record = std::make_shared<RequestProcessing>(std::move(fields), std::move(values), std::move(path));
    // Only names are compared, not values: while one "JoinRoom" is in flight, a second is dropped
    // even if it asks for another room. Records waiting in BadPostsQue do not count, otherwise
    // their own re-send would be blocked.
    const bool inFlight = std::any_of(PostsSent.begin(), PostsSent.end(),
                                      [&](const Record& sent) { return sent->Name == record->Name; });
    if (inFlight) {
        engine::Log::Debug("Duplicate request prevented: " + record->Name, this);
        return;
    }
    record->PostProcessing = StartRoutine(Post(record, record->Fields, record->Values, record->Path));
    // The first accepted request starts the watchdog, which then loops for as long as its routine
    // is kept running.
    if (!PostsFetcher) PostsFetcher = StartRoutine(PostsFetcherC());
}

// The arguments are taken by value because the routine outlives the call that started it;
// references could dangle after the first wait.
engine::Routine ServerManager::Post(Record record, RequestProcessing::TextList fields,
                                    RequestProcessing::TextList values, std::string path) {
    // This and the URL check end the routine before the record enters PostsSent, so an unsent
    // request does not block later ones of its name.
    if (GameFolder == "NONE") co_return;
    const std::string url = ServerURL + path;
    if (!IsSecureRequestURL(url)) {
        engine::Log::Error("Insecure server URL refused: " + url, this);
        co_return;
    }
    if (fields->size() != values->size() || values->empty()) {
        engine::Log::Error("Values and fields count doesnt match", this);
    }
    std::vector<engine::FormField> form;
    form.reserve(fields->size());
    for (std::size_t i = 0; i < fields->size(); ++i) {
        // A field without a matching value is sent with empty text: three fields and two values
        // give an empty third field.
        form.push_back({(*fields)[i], i < values->size() ? (*values)[i] : std::string()});
    }

    // The sum is cut to whole seconds: a ReportingDelay of 1.2 gives 3.4, so the timeout is 3.
    const int timeoutSeconds = num::TruncToInt(2 * NetworkSettings::ReportingDelay + 1);
    std::shared_ptr<engine::HttpRequest> request = engine::Http::PostForm(url, form, timeoutSeconds);
    record->HttpRequest = request;
    // From here until the record is erased, its name is taken and NewRequest refuses another
    // request with it.
    PostsSent.push_back(record);
    const double sendTime = engine::Time::realtimeSinceStartupAsDouble();
    request->Send();
    co_await request->Completion();

    const double roundTrip = engine::Time::realtimeSinceStartupAsDouble() - sendTime;
    // Counted before the result is examined, so failed requests also add to the totals and raise a
    // ping. A round trip of 0.0835 seconds is reported as 83.
    ++reqCount;
    totalTime += static_cast<float>(roundTrip);
    PingUpdated->Raise(num::TruncToInt(roundTrip * 1000));

    // The watchdog replaced this record: a late answer is never handled.
    const auto sent = std::find(PostsSent.begin(), PostsSent.end(), record);
    // The search compares record pointers, not names, so the watchdog's copy with the same name is
    // not mistaken for this attempt.
    if (sent == PostsSent.end()) co_return;
    // Removed before the answer is handled, so that a handler can post the same name again at
    // once.
    PostsSent.erase(sent);

    if (request->result() != engine::HttpResult::Success) {
        lastRequestSuccessfull = false;
        const std::string failure = std::string(engine::ToString(request->result()));
        // Without an answer from the server there is no body to show.
        if (request->result() == engine::HttpResult::ConnectionError && request->text().empty()) {
            engine::Log::Error(record->Name + " result:" + failure + "  error:" + request->error(), this);
        } else {
            engine::Log::Error(record->Name + " Download handler:" + request->text() + "\n result:" + failure +
                                   "  error:" + request->error(),
                               this);
        }
        record->HttpRequest.reset();
        // Only these two names are queued for another try. Any other failed request ends with the
        // log entry above.
        if (record->Name == "Auth" || record->Name == "JoinRoom") ResendRequest(record);
        co_return;
    }

    // Success here means that the transport delivered an answer. A refusal starting with '!'
    // counts too, and it also clears the queued re-send below.
    lastRequestSuccessfull = true;
    const std::string body = request->text();
    record->HttpRequest.reset();
    request.reset();
    // The server has answered this name, so its queued re-send is done.
    std::erase_if(BadPostsQue, [&](const Record& queued) { return queued->Name == record->Name; });

    if (body.empty()) {
        engine::Log::Error(record->Name + " Empty answer from server", this);
        co_return;
    }
    if (body.front() == '!') {
        engine::Log::Error("Error: " + body.substr(1), this);
        co_return;
    }
    // "JoinRoom?3@x" splits into the answer name "JoinRoom" and the payload "3@x". Text after a
    // second '?' is not passed on.
    const std::vector<std::string> parts = text::Split(body, '?');
    if (parts.size() < 2) {
        engine::Log::Error("Error not enought data in answer: " + body, this);
        co_return;
    }
    Dispatch(*record, parts[0], parts[1]);
}

// The branch is chosen by the name in the answer, not by the name of the request. The record is
// passed along because a refused join needs the room id that was asked for.
void ServerManager::Dispatch(const RequestProcessing& record, const std::string& answerName,
                             const std::string& payload) {
    if (!engine::Device::isPlaying()) {
        engine::Log::Debug("Request:" + record.Name + "\nAnswer:" + payload, this);
        return;
    }
    if (answerName == "Auth") {
        AuthAnswer(payload);
    } else if (answerName == "UpdateUser" || answerName == "UpdateUserONLINE") {
        // Accepted; an "UpdateUserONLINE" answer does not release the report throttle.
    } else if (answerName == "DebugInfo") {
        engine::Log::Debug("DEBUG INFO:" + payload, this);
    } else if (answerName == "JoinRoom") {
        JoinRoomAnswer(record, payload);
    } else if (answerName == "GetRoomDataONLINE") {
        Hide(_badReqLabel);
        // Room data shows that the server is answering again, so the report throttle in
        // SetUserData starts over from zero.
        pendingSyncs = 0;
        badRequestsPrevented = 0;
        if (auto* multiplayer = GetComponent<IMultiplayerManager>()) multiplayer->UpdateFromServer(payload);
    } else if (answerName == "Config") {
        if (auto* multiplayer = GetComponent<IMultiplayerManager>()) multiplayer->Setup(payload);
    } else if (answerName == "RoomsOnline") {
        if (IRoomsOnline* rooms = IRoomsOnline::Instance.get().get()) {
            rooms->RoomsOnlineRecieved(payload);
        } else {
            engine::Log::Debug("No RoomsOnline.Instance", this);
        }
    } else {
        engine::Log::Debug("Unsopported request:" + answerName + " with asnwer:" + payload, this);
    }
}

engine::Routine ServerManager::PostsFetcherC() {
    co_await engine::NextFrame{};
    for (;;) {
        co_await engine::WaitRealtime{5};
        const float now = engine::Time::realtimeSinceStartup();
        // The size is read again on each turn because entries are erased here and Post appends to
        // the same list.
        for (std::size_t i = 0; i < PostsSent.size();) {
            // Holding a copy of the shared pointer keeps the record alive after its entry is
            // erased; its name is still logged below.
            const Record record = PostsSent[i];
            if (!record->HttpRequest) {
                PostsSent.erase(PostsSent.begin() + static_cast<std::ptrdiff_t>(i));
                continue;
            }
            const float age = now - record->RequestTime;
            if (age > 1) {
                engine::Log::Debug(
                    "Request:" + record->Name + " wating for:" + std::to_string(num::TruncToInt(age * 1000.0)) + "ms",
                    this);
            }
            // With a ReportingDelay of 2 the limit is 8 seconds from creation. Passes are at least
            // 5 seconds apart, so a request can be well past the limit before it is caught.
            if (age > 4 * NetworkSettings::ReportingDelay) {
                Record copy = RequestProcessing::CopyOf(*record);
                record->HttpRequest->Abort();
                record->HttpRequest.reset();
                // The old entry has to go before its replacement starts. Its absence is what tells
                // the old Post routine to ignore a late answer.
                PostsSent.erase(PostsSent.begin() + static_cast<std::ptrdiff_t>(i));
                copy->PostProcessing = StartRoutine(Post(copy, copy->Fields, copy->Values, copy->Path));
                engine::Log::Debug("Retrying:" + record->Name, this);
                continue;  // the next entry has moved into this slot
            }
            ++i;
        }
        co_await engine::NextFrame{};
    }
}

void ServerManager::ResendRequest(Record request) {
    const bool queued = std::any_of(BadPostsQue.begin(), BadPostsQue.end(),
                                    [&](const Record& waiting) { return waiting->Name == request->Name; });
    // A re-sent request that fails again arrives here as a new record, while the first one is
    // still queued under that name. The first stays and the new one is discarded.
    if (queued) return;
    BadPostsQue.push_back(std::move(request));
    if (!BadPostsProcessing) BadPostsProcessing = StartRoutine(BadPostsProcessingC());
}

// Works through the queue without removing anything from it: entries leave in Post, when a request
// of their name succeeds. The loop ends once the queue is empty.
engine::Routine ServerManager::BadPostsProcessingC() {
    co_await engine::WaitRealtime{2 * NetworkSettings::ReportingDelay};
    for (;;) {
        if (BadPostsQue.empty()) {
            // ResendRequest starts this loop only while the handle is empty, so the handle is
            // cleared as the loop ends. Otherwise later failures could wait in the queue with
            // nothing to send them.
            BadPostsProcessing.Reset();
            co_return;
        }
        // While the latest finished request has failed, one entry is tried as a probe. After a
        // success the whole queue is sent, with 0.4 seconds before each entry.
        if (!lastRequestSuccessfull) {
            const Record first = BadPostsQue.front();
            engine::Log::Debug(std::string("lastRequestSuccessfull:") + "False" + " resending: " + first->Name, this);
            NewRequest(*first->Fields, *first->Values, first->Path);
        } else {
            engine::Log::Debug(std::string("lastRequestSuccessfull:") + "True" + " resending all", this);
            // Loops over a copy because Post can erase from the queue during the waits, which
            // would invalidate iterators into it.
            const std::vector<Record> queued = BadPostsQue;
            for (const Record& record : queued) {
                co_await engine::WaitRealtime{0.4f};
                // An answer of its name may have taken it out of the queue meanwhile.
                if (std::find(BadPostsQue.begin(), BadPostsQue.end(), record) == BadPostsQue.end()) continue;
                NewRequest(*record->Fields, *record->Values, record->Path);
            }
        }
        co_await engine::WaitRealtime{2 * NetworkSettings::ReportingDelay};
    }
}

// ---- sign-in ----

void ServerManager::RequestConfigSetup() { NewRequest({"Request"}, {"Config"}, GameFolder + "/setuper.php"); }

void ServerManager::AuthorizePlayer() {
    UserProfile profile;
    std::string identifier = profile.GetRandomIdentifier();
    // A login needs characters 7 to 22; a shorter stored identifier is extended once, for good.
    if (const std::size_t length = text::Length16(identifier); length < 22) {
        // An identifier of 10 characters gets 24 - 10 = 14 more. Storing the result keeps the
        // login the same on the next start.
        identifier += UserProfile::RandomChars(static_cast<int>(24 - length));
        engine::Settings::SetString("C_UID", identifier);
    }
    // The login starts at index 6 and takes 16 characters, so it ends at index 21; the password
    // takes the first 8. Changing these offsets would give players with a stored identifier a
    // different login.
    UserLogin = FixString(text::Substring16(identifier, 6, 16));
    UserPass = text::Substring16(identifier, 0, 8);
    Auth(UserLogin, UserPass);
}

void ServerManager::Auth(const std::string& login, const std::string& pass) {
    // Callers may pass a login of their own, so it is stripped here as well; for one that is
    // already stripped this changes nothing. Login and password are kept because later room
    // requests send them again.
    UserLogin = FixString(login);
    UserPass = pass;
    NewRequest({"Request", "Login", "Password"}, {"Auth", UserLogin, StringHash(UserPass)},
               GameFolder + "/usercontroller.php");
}

void ServerManager::AuthAnswer(const std::string& answer) {
    // Set before the answer is parsed, so IsConnected becomes true even when the answer turns out
    // to be unusable. LoggedIn is set only at the end, once everything has been applied.
    isConnected = true;
    const std::vector<std::string> parts = text::Split(answer, '|');
    if (parts.size() < 5) {
        engine::Log::Error("Datas too short: " + answer, this);
        return;
    }
    const std::optional<std::int32_t> userId = text::ParseInt(parts[0]);
    const std::optional<std::int32_t> serverSkin = text::ParseInt(parts[3]);
    const std::optional<std::int32_t> serverPet = text::ParseInt(parts[4]);
    // Nothing is kept from an answer whose numbers cannot be read.
    if (!userId || !serverSkin || !serverPet) {
        engine::Log::Error("Datas too short: " + answer, this);
        return;
    }

    UserID = *userId;
    engine::Settings::SetInt("UserID", UserID);
    Nickname = parts[2];
    engine::Settings::SetString("MyNick", Nickname);
    auto* multiplayer = GetComponent<IMultiplayerManager>();
    if (multiplayer) multiplayer->RegenerateUserProfile();  // shows the new nickname at once

    // A skin of 0 or below means the server has no choice to impose: the stored skin is kept, or
    // the server's number if none is stored. A pet of 0 is a real choice, so for pets only
    // negative numbers fall back.
    const int skin = *serverSkin > 0 ? *serverSkin : engine::Settings::GetInt("PlayerSkin", *serverSkin);
    engine::Settings::SetInt("PlayerSkin", skin);
    const int pet = *serverPet >= 0 ? *serverPet : engine::Settings::GetInt("PlayerPet", *serverPet);
    engine::Settings::SetInt("PlayerPet", pet);

    // Set before ConnectedResult, so code that runs from that call already sees the player as
    // logged in.
    LoggedIn = true;
    if (multiplayer) multiplayer->ConnectedResult(std::to_string(UserID));
}

void ServerManager::CustomRequest() { GetRooms(); }

std::string ServerManager::FixString(std::string value) {
    // "a|b c" becomes "abc". Several of these characters carry meaning in answers: '?' and '|'
    // split them, a leading '!' marks a refusal and '@' ends the room name.
    for (char separator : {'|', '#', '/', '?', ' ', '!', '@', '&'}) {
        value = text::RemoveAll(std::move(value), separator);
    }
    return value;
}

std::string ServerManager::StringHash(const std::string& text) { return engine::Hash128::Compute(text).ToString(); }

// ---- room endpoints ----

std::string ServerManager::RoomPath() const { return GameFolder + "/roomcontroller.php"; }

// JoinRoom and LeaveRoom pick the three entries by position, so their order must not change. The
// device branch cuts its login and password at the same offsets as AuthorizePlayer and uses a
// fixed user id.
std::vector<std::string> ServerManager::Credentials() const {
    if (engine::Device::isPlaying()) return {UserLogin, std::to_string(UserID), StringHash(UserPass)};
    const std::string& device = engine::Device::uniqueIdentifier();
    return {FixString(text::Substring16(device, 6, 16)), "1", StringHash(text::Substring16(device, 0, 8))};
}

void ServerManager::JoinRoom(const std::string& /*payload: not sent*/, const std::string& roomName) {
    const std::vector<std::string> credentials = Credentials();
    NewRequest({"Request", "Login", "UserID", "Password", "RoomID"},
               {"JoinRoom", credentials[0], credentials[1], credentials[2], roomName}, RoomPath());
}

void ServerManager::JoinRoomAnswer(const RequestProcessing& record, const std::string& payload) {
    // "12@abc" gives room "12". Without an '@' the whole payload is taken as the room name.
    currentRoom = payload.substr(0, payload.find('@'));
    // An empty room name is no room either: take the one that was asked for.
    if (currentRoom.empty() || currentRoom.front() == '!') {
        engine::Log::Debug("Join room was not sucesfull:" + currentRoom, this);
        // If room 7 was asked for and the payload is "!full", the current room becomes "7", so
        // later reports still carry a room id.
        currentRoom = FieldValue(record, "RoomID");
        engine::Log::Debug("(Join room) CurrentRoom set(fixed) to:" + currentRoom, this);
    }
    engine::Log::Debug("JoinRoom:" + currentRoom + " result:" + payload, this);
    if (auto* multiplayer = GetComponent<IMultiplayerManager>()) multiplayer->JoinRoomResult();
}

void ServerManager::SetUserData(const std::string& newData) {
    if (_optimizeBadRequests) {
        // pendingSyncs counts reports since the last room-data answer. Two go out freely; from the
        // third on they are held back and counted.
        if (pendingSyncs >= 2) {
            ++badRequestsPrevented;
            if (_badReqT) _badReqT->SetText(std::to_string(badRequestsPrevented));
            Show(_badReqLabel);
            engine::Log::Debug("Request not sent - pendingSyncs:" + std::to_string(badRequestsPrevented), this);
            // Every eighth held-back report is sent after all, at counts 8, 16 and so on, so that
            // play can resume once the server answers again.
            if (badRequestsPrevented % 8 != 0) return;
            engine::Log::Debug("Trying to restore connection", this);
        }
        // Counted before NewRequest runs, so a report dropped there as a duplicate also uses up
        // one of the two free places.
        ++pendingSyncs;
    }
    NewRequest({"Request", "Login", "UserID", "Password", "RoomID", "ONLINEDATA"},
               {"UpdateUserONLINE", UserLogin, std::to_string(UserID), StringHash(UserPass), currentRoom, newData},
               RoomPath());
}

void ServerManager::LeaveRoom() {
    const std::vector<std::string> credentials = Credentials();
    NewRequest({"Request", "Login", "UserID", "Password"},
               {"LeaveRoom", credentials[0], credentials[1], credentials[2]}, RoomPath());
}

// Sends no credentials, so it does not depend on a finished sign-in.
void ServerManager::GetRoomsOnline() { NewRequest({"Request"}, {"RoomsOnline"}, RoomPath()); }

// Its answer also resets the throttle in SetUserData, so position reports depend on this request
// being made regularly.
void ServerManager::GetRoomONLINEData(const std::string& roomID) {
    NewRequest({"Request", "RoomID"}, {"GetRoomDataONLINE", roomID}, RoomPath());
}

void ServerManager::GetRooms() { NewRequest({"Request"}, {"GetRooms"}, RoomPath()); }
