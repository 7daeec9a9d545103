/*
 * Holds the room's shared parameters and carries changes both ways. Local changes go through
 * SetParamLocally, which also queues them in RoomChangeStr. Received ones go from LoadRoomState to
 * SetParamFromServer, which queues nothing, so a server value is not echoed back. Both setters
 * ignore unknown names and equal values, so listeners hear only real changes.
 */
#include "multiplayer/room_state_manager.h"

#include "platform/log.h"
#include "platform/text.h"

engine::WorldLocal<engine::Ref<RoomStateManager>> RoomStateManager::Instance;

void RoomStateManager::StateParam::Changed() {
    engine::Log::Debug(Name + " changed to:" + Data);
    if (OnChange.HasListeners()) OnChange.Raise(Data);
}

void RoomStateManager::Awake() { engine::ClaimInstance(Instance, this, engine::InstanceRule::FirstKeeps); }

RoomStateManager::StateParam* RoomStateManager::FindParam(std::string_view paramName) {
    for (StateParam& param : roomParams) {
        if (param.Name == paramName) return &param;
    }
    return nullptr;
}

void RoomStateManager::SetParamLocally(std::string_view paramName, std::string_view paramValue) {
    StateParam* param = FindParam(paramName);
    if (!param || param->Data == paramValue) return;
    param->Data = paramValue;
    param->Changed();
    RoomChangeStr.append(paramName).append("|").append(paramValue).append("&");
    rsChanged = true;
}

void RoomStateManager::SetParamFromServer(std::string_view paramName, std::string_view paramValue) {
    StateParam* param = FindParam(paramName);
    if (!param || param->Data == paramValue) return;
    engine::Log::Debug(param->Name + " SERVERchange from:" + param->Data + "  to:" + std::string(paramValue));
    param->Data = paramValue;
    param->Changed();
}

void RoomStateManager::LoadRoomState(std::string_view roomStateData) {
    if (roomStateData.empty()) return;
    // comes with every room-data answer: read in place, nothing copied unless it changes a value
    text::PieceReader entries(roomStateData, '&');
    for (std::string_view entry; entries.Next(entry);) {
        text::PieceReader parts(entry, '|');
        std::string_view name;
        std::string_view value;
        parts.Next(name);
        // an entry without "|" names no value: skipped
        if (!parts.Next(value)) continue;
        SetParamFromServer(name, value);
    }
}

// Leaves RoomChangeStr alone, just as GetRoomChangeStr leaves the flag alone, so taking a change
// completely needs both calls.
bool RoomStateManager::RoomStateChanged() {
    const bool changed = rsChanged;
    rsChanged = false;
    return changed;
}

std::string RoomStateManager::GetRoomChangeStr() {
    std::string changes = std::move(RoomChangeStr);
    // A moved-from string has an unspecified value, so it is emptied before later changes are
    // appended to it.
    RoomChangeStr.clear();
    const std::size_t end = changes.find_last_not_of('&');
    // "a|1&b|2&" becomes "a|1&b|2"; text that is empty or holds only "&" is erased from position
    // 0.
    changes.erase(end == std::string::npos ? 0 : end + 1);
    return changes;
}
