/*
 * Keeps the player's answers in the settings store and holds at most one agreement screen. SetData
 * writes its three keys before raising the event, so listeners can read them back.
 */
#include "services/policy_agreement.h"

#include "platform/settings.h"

engine::WorldLocal<engine::Ref<engine::GameObject>> PolicyAgreement::Canvas;
engine::WorldLocal<engine::Event<>> PolicyAgreement::OnDataSet;

void PolicyAgreement::SpawnScreen() {
    if (Canvas.get()) return;
    const engine::Template screen = engine::Resources::Load(RESOURCE);
    if (!screen) return;
    Canvas = engine::Instantiate(screen);
}

bool PolicyAgreement::IsCompleted() {
    return engine::Settings::HasKey("PolicyAccept") && engine::Settings::GetInt("PolicyAccept") == 1;
}

void PolicyAgreement::SetData(int age, bool personalized) {
    engine::Settings::SetInt("PolicyAccept", 1);
    engine::Settings::SetInt("age", age);
    // Yes is 1 and no is 2.
    engine::Settings::SetInt("personalized", personalized ? 1 : 2);
    OnDataSet.get().Raise();
}
