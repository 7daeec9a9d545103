#include "multiplayer/room_state_manager.h"

#include <vector>

#include "platform/log.h"
#include "platform/text.h"

engine::WorldLocal<engine::Ref<RoomStateManager>> RoomStateManager::Instance;

void RoomStateManager::StateParam::Changed() {
    engine::Log::Debug(Name + " changed to:" + Data);
    if (OnChange.HasListeners()) OnChange.Raise(Data);
}

void RoomStateManager::Awake() { engine::ClaimInstance(Instance, this, engine::InstanceRule::FirstKeeps); }

RoomStateManager::StateParam* RoomStateManager::FindParam(const std::string& paramName) {
    for (StateParam& param : roomParams) {
        if (param.Name == paramName) return &param;
    }
    return nullptr;
}

void RoomStateManager::SetParamLocally(const std::string& paramName, const std::string& paramValue) {
    StateParam* param = FindParam(paramName);
    if (!param || param->Data == paramValue) return;
    param->Data = paramValue;
    param->Changed();
    RoomChangeStr += paramName + "|" + paramValue + "&";
    rsChanged = true;
}

void RoomStateManager::SetParamFromServer(const std::string& paramName, const std::string& paramValue) {
    StateParam* param = FindParam(paramName);
    if (!param || param->Data == paramValue) return;
    engine::Log::Debug(paramName + " SERVERchange from:" + param->Data + "  to:" + paramValue);
    param->Data = paramValue;
    param->Changed();
}

void RoomStateManager::LoadRoomState(const std::string& roomStateData) {
    if (roomStateData.empty()) return;
    for (const std::string& entry : text::Split(roomStateData, '&')) {
        const std::vector<std::string> parts = text::Split(entry, '|');
        // an entry without "|" names no value: skipped
        if (parts.size() < 2) continue;
        SetParamFromServer(parts[0], parts[1]);
    }
}

bool RoomStateManager::RoomStateChanged() {
    const bool changed = rsChanged;
    rsChanged = false;
    return changed;
}

std::string RoomStateManager::GetRoomChangeStr() {
    std::string changes = std::move(RoomChangeStr);
    RoomChangeStr.clear();
    const std::size_t end = changes.find_last_not_of('&');
    changes.erase(end == std::string::npos ? 0 : end + 1);
    return changes;
}
