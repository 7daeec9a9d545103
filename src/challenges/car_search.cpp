/*
 * Climbs recursively from a transform through its parents and returns the first car controller
 * found, or null without one.
 */
#include "challenges/car_search.h"

CarController* FindCarController(engine::Transform* tr, int searchId, int maxSearchDepth) {
    if (!tr || maxSearchDepth < searchId + 1) return nullptr;
    if (CarController* car = tr->GetComponent<CarController>()) return car;
    if (engine::Transform* parent = tr->parent()) return FindCarController(parent, 0, maxSearchDepth);
    return nullptr;
}
