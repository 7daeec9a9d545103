/*
 * Hides all models before showing the picked one, so models left active in the scene do not stay
 * visible.
 */
#include "garage/random_car.h"

#include "platform/random.h"

void RandomCar::Start() {
    for (engine::Ref<engine::GameObject>& model : car) {
        if (model) model->SetActive(false);
    }
    if (car.empty()) return;
    const int picked = engine::Random::Range(0, static_cast<int>(car.size()));
    if (engine::GameObject* model = car[static_cast<std::size_t>(picked)].get()) model->SetActive(true);
}
