/*
 * Swaps the active car model, checking the id and its entry before switching anything off, so a
 * rejected id leaves the current car showing.
 */
#include "remote/player_skin_changer.h"

engine::GameObject* PlayerSkinChanger::SetByID(int id) {
    if (id < 0 || static_cast<std::size_t>(id) >= cars.size() || !cars[static_cast<std::size_t>(id)]) return nullptr;
    for (const engine::Ref<engine::GameObject>& car : cars) {
        if (car) car->SetActive(false);
    }
    curCar = cars[static_cast<std::size_t>(id)];
    curCar->SetActive(true);
    return curCar.get();
}
