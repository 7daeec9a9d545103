/*
 * Turns each damage event of the car it sits on into chaos points, from Start until
 * RemoveDamageSys; without a DamageController it stays idle.
 */
#include "challenges/car_demolition_score.h"

#include <cmath>

#include "challenges/chaos_manager.h"
#include "platform/numbers.h"

void CarDemolitionScore::Start() {
    DamageController* damage = GetComponent<DamageController>();
    if (!damage) return;
    damageSubscription = damage->OnDamage.Listen(*this, [this](const DamageRecord& record) { OnTakeDagame(record); });
}

int CarDemolitionScore::DamageReward(engine::Vector3 damageForce) {
    // A force of length 100 gives about 20.9 x 0.35 = 7.3, so 7 points.
    return num::TruncToInt(std::pow(glm::length(damageForce), 0.66f) * 0.35f);
}

void CarDemolitionScore::OnTakeDagame(const DamageRecord& damage) {
    if (ChaosManager* chaos = ChaosManager::Instance()) chaos->IncreaseChaos(DamageReward(damage.damageForce));
}

void CarDemolitionScore::RemoveDamageSys() {
    damageSubscription.Reset();
    engine::Destroy(this);
}
