#pragma once
#include "platform/event.h"
#include "platform/scene.h"

// The privacy and age agreement: whether the player has given it, the screen that asks for it,
// and the stored answers. Class-wide only.
class PolicyAgreement {
public:
    static constexpr const char* RESOURCE = "Canvas - Agreement";

    PolicyAgreement() = delete;

    // The agreement screen while it exists.
    static engine::WorldLocal<engine::Ref<engine::GameObject>> Canvas;
    // Raised after the answers are stored.
    static engine::WorldLocal<engine::Event<>> OnDataSet;

    // Shows the agreement screen unless one is already shown.
    static void SpawnScreen();
    static bool IsCompleted();
    static void SetData(int age, bool personalized);
};
