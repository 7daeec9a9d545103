/*
 * Copies one room's stored player count into a label at each OnDataUpdated while enabled; enabling
 * alone keeps the old text until the next raise.
 */
#include "multiplayer/online_displayer.h"

#include "multiplayer/rooms_online.h"

void OnlineDisplayer::OnEnable() {
    dataUpdated = RoomsOnline::OnDataUpdated->Listen(*this, [this] { OnServerUpdated(); });
}

void OnlineDisplayer::OnDisable() { dataUpdated.Reset(); }

void OnlineDisplayer::OnServerUpdated() { SetNewText(RoomsOnline::GetRoomPlayersData(RoomName)); }

void OnlineDisplayer::SetNewText(const std::string& newData) {
    if (_onlineT) _onlineT->SetText(newData);
}
