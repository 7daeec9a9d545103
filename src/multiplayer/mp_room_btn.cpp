/*
 * Shows a room's number and player count and, on a click, asks the multiplayer manager to join
 * that room.
 */
#include "multiplayer/mp_room_btn.h"

#include <string>

#include "multiplayer/cool_multiplayer_manager.h"

void MPRoomBtn::Awake() {
    if (engine::Button* button = GetComponent<engine::Button>()) {
        button->onClick.Subscribe(*this, [this] { OnClick_RoomClick(); });
    }
}

void MPRoomBtn::SetRoomData(int roomID, int playersCount) {
    myroomid = roomID;
    if (roomNameT) roomNameT->SetText("#" + std::to_string(roomID));
    if (playersT) playersT->SetText(std::to_string(playersCount));
}

void MPRoomBtn::OnClick_RoomClick() {
    // Until SetRoomData has run this passes room 0; without a manager the click does nothing.
    if (CoolMultiplayerManager* manager = CoolMultiplayerManager::Instance.get().get()) manager->JoinRoom(myroomid);
}
