#pragma once

// Which online room belongs to the scene being played.
class WorldManager {
public:
    // Every playable scene is its own room: the active scene's build index + 1.
    static int GetMPRoomID();
};
