/*
 * Numbers rooms from 1: build index 0 gives room 1.
 */
#include "multiplayer/world_manager.h"

#include "platform/scene.h"

int WorldManager::GetMPRoomID() { return engine::SceneManager::GetActiveScene().buildIndex + 1; }
