/*
 * Publishes itself as the shared instance on waking, replacing an earlier one.
 */
#include "player/health_manager.h"

engine::WorldLocal<engine::Ref<HealthManager>> HealthManager::Instance;

void HealthManager::Awake() { engine::ClaimInstance(Instance, this, engine::InstanceRule::NewestTakes); }
