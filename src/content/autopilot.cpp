#include "content/autopilot.h"

#include <algorithm>
#include <cmath>

#include "content/city_scene.h"
#include "platform/random.h"
#include "platform/time.h"
#include "player/emote_manager.h"

namespace content {

namespace {

// Metres along the street the steering aims at. Aiming round a corner starts this far before
// the crossing's centre, which keeps the turn clear of the blocks' corners.
constexpr float kLookahead = 6;
constexpr float kArrival = 2;  // a crossing this close along the street counts as reached
constexpr float kSlowDownFrom = 25;  // metres before a turn where the car slows to turn speed
constexpr float kStraightEnough = 20;  // degrees off the aim that still count as straight
constexpr float kStuckAfter = 2;     // seconds without moving under throttle
constexpr float kReverseFor = 1.5f;

bool Inside(int i, int j) { return i >= 0 && j >= 0 && i < CityGrid::kStreets && j < CityGrid::kStreets; }

engine::Vector3 Flat(engine::Vector3 v) { return {v.x, 0, v.z}; }

}  // namespace

void Autopilot::Start() {
    if (!car) car = GetComponent<CarController>();
    const engine::Vector3 position = transform().position();
    float best = 1e30f;
    for (int i = 0; i < CityGrid::kStreets; ++i) {
        for (int j = 0; j < CityGrid::kStreets; ++j) {
            const float d = glm::length(Flat(position - CityGrid::Crossing(i, j)));
            if (d < best) {
                best = d;
                from[0] = i;
                from[1] = j;
            }
        }
    }
    const engine::Vector3 forward = Flat(transform().forward());
    float bestDot = -2;
    const int steps[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    for (const auto& s : steps) {
        const int i = from[0] + s[0], j = from[1] + s[1];
        if (!Inside(i, j)) continue;
        const float dot = glm::dot(glm::normalize(Flat(CityGrid::Crossing(i, j) - CityGrid::Crossing(from[0], from[1]))), forward);
        if (dot > bestDot) {
            bestDot = dot;
            to[0] = i;
            to[1] = j;
        }
    }
    PickNext();
    cruise = engine::Random::Range(minSpeed, maxSpeed);
    emoteAt = engine::Time::time() + engine::Random::Range(minEmoteWait, maxEmoteWait);
}

void Autopilot::PickNext() {
    const int steps[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    int options[4][2];
    int count = 0;
    for (const auto& s : steps) {
        const int i = to[0] + s[0], j = to[1] + s[1];
        if (!Inside(i, j) || (i == from[0] && j == from[1])) continue;
        options[count][0] = i;
        options[count][1] = j;
        ++count;
    }
    if (count == 0) {  // a dead end: turn back
        next[0] = from[0];
        next[1] = from[1];
        turnsNext = true;
        return;
    }
    const int pick = engine::Random::Range(0, count);
    next[0] = options[pick][0];
    next[1] = options[pick][1];
    turnsNext = (to[0] - from[0]) != (next[0] - to[0]) || (to[1] - from[1]) != (next[1] - to[1]);
}

void Autopilot::Update() {
    if (engine::Time::time() < emoteAt) return;
    emoteAt = engine::Time::time() + engine::Random::Range(minEmoteWait, maxEmoteWait);
    EmoteManager* emotes = EmoteManager::Instance.get().get();
    if (!emotes || emotes->_emotePresets.size() < 2) return;
    // Id 0 means no emote, so the table's first entry is never picked.
    lastEmote = engine::Random::Range(1, static_cast<int>(emotes->_emotePresets.size()));
    emotes->PickEmoteWithID(lastEmote);
    ++emotesPicked;
}

CarInput Autopilot::GetCarInput(const CarController& controller) {
    // The car's fixed steps of the first frame come before Start has chosen a street.
    if (from[0] == to[0] && from[1] == to[1]) return {};
    const float dt = engine::Time::deltaTime();
    const engine::Vector3 position = Flat(transform().position());
    engine::Vector3 a = CityGrid::Crossing(from[0], from[1]);
    engine::Vector3 b = CityGrid::Crossing(to[0], to[1]);
    if (glm::dot(position - a, glm::normalize(b - a)) > glm::length(b - a) - kArrival) {
        from[0] = to[0];
        from[1] = to[1];
        to[0] = next[0];
        to[1] = next[1];
        PickNext();
        cruise = engine::Random::Range(minSpeed, maxSpeed);
        a = b;
        b = CityGrid::Crossing(to[0], to[1]);
    }
    const engine::Vector3 along = glm::normalize(b - a);
    const float length = glm::length(b - a);
    const float t = glm::dot(position - a, along);
    // Aim a little ahead on the street; near its end, around the corner onto the next one.
    const float aim = t + kLookahead;
    engine::Vector3 target = a + along * std::min(aim, length);
    if (aim > length) target += glm::normalize(CityGrid::Crossing(next[0], next[1]) - b) * (aim - length);

    const engine::Vector3 local = glm::inverse(transform().rotation()) * (target - position);
    const float angle = glm::degrees(std::atan2(local.x, local.z));
    const float speed = controller.forwardSpeed();

    CarInput input;
    if (reverseFor > 0) {
        reverseFor -= dt;
        input.throttle = -1;
        input.steer = angle > 0 ? -1.0f : 1.0f;
        lastInput = input;
        return input;
    }
    // Slow into a turn and out of it until the car points down the street again.
    const bool turning = (turnsNext && length - t < kSlowDownFrom) || std::abs(angle) > kStraightEnough;
    const float wanted = turning ? turnSpeed : cruise;
    input.steer = std::clamp(angle / controller.maxSteerAngle, -1.0f, 1.0f);
    if (speed < wanted) {
        // Less power the harder it steers, so the driven rear wheels do not swing the car round.
        input.throttle = std::clamp((wanted - speed) * 0.3f, 0.1f, 0.8f) * (1 - 0.8f * std::abs(input.steer));
    } else if (speed > wanted + 1) {
        input.brake = std::clamp((speed - wanted) * 0.3f, 0.0f, 1.0f);
    }
    stuckFor = (input.throttle > 0 && std::abs(speed) < 0.5f) ? stuckFor + dt : 0;
    if (stuckFor > kStuckAfter) {
        stuckFor = 0;
        reverseFor = kReverseFor;
    }
    lastInput = input;
    return input;
}

}  // namespace content
