/*
 * Defines the per-world slot through which room-list answers find their receiver.
 */
#include "net/i_rooms_online.h"

engine::WorldLocal<engine::Ref<IRoomsOnline>> IRoomsOnline::Instance;
