#pragma once
#include <string>

#include "platform/object.h"
#include "platform/scene.h"

// The room list that receives room-list answers. The room list component implements it and
// takes `Instance` when it is created (the newest one wins).
class IRoomsOnline {
public:
    static engine::WorldLocal<engine::Ref<IRoomsOnline>> Instance;

    virtual ~IRoomsOnline() = default;
    virtual void RoomsOnlineRecieved(const std::string& payload) = 0;
};
