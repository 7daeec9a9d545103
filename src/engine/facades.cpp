// The class-wide facades of the platform API, answering for the current world.
#include <cstdio>
#include <cstdlib>

#include "engine/world.h"
#include "platform/application.h"
#include "platform/device.h"
#include "platform/log.h"
#include "platform/random.h"
#include "platform/rendering.h"
#include "platform/settings.h"
#include "platform/time.h"

namespace engine {

namespace {
// Ends the process rather than returning null, so the facades can use the result untested. Logging
// does not come through here and works without a world.
World& Here() {
    World* w = World::Current();
    if (!w) {
        std::fprintf(stderr, "engine: no current world\n");
        std::abort();
    }
    return *w;
}
}  // namespace

// ---- clocks ----

double RealClock::Now() const {
    // The steady clock does not jump when the system's date or time is changed, so differences
    // between two readings stay valid.
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

float Time::time() { return static_cast<float>(Here().clocks().gameTime()); }
float Time::deltaTime() {
    const Clocks& c = Here().clocks();
    // Inside a fixed step the frame's delta would be wrong for the work done, so the same call
    // gives the fixed step there and the frame's delta elsewhere.
    return static_cast<float>(c.inFixedStep ? c.fixedDeltaTime : c.deltaTime);
}
float Time::unscaledTime() { return static_cast<float>(Here().clocks().unscaledTime); }
float Time::unscaledDeltaTime() { return static_cast<float>(Here().clocks().unscaledDeltaTime); }
float Time::realtimeSinceStartup() { return static_cast<float>(Here().clockSource().Now()); }
// Keeps the clock's full precision. After 100000 seconds neighbouring floats are 1/128 second
// apart, too coarse for timing within a frame.
double Time::realtimeSinceStartupAsDouble() { return Here().clockSource().Now(); }
float Time::timeScale() { return static_cast<float>(Here().clocks().timeScale); }
// A negative scale is stored as 0, so game time cannot be told to run backwards.
void Time::SetTimeScale(float scale) { Here().clocks().timeScale = scale < 0 ? 0 : scale; }
float Time::fixedDeltaTime() { return static_cast<float>(Here().clocks().fixedDeltaTime); }
float Time::fixedTime() { return static_cast<float>(Here().clocks().fixedTime); }
std::int64_t Time::frameCount() { return Here().clocks().frameCount; }

// ---- settings ----

namespace {
template <class T>
T Read(std::string_view key, T fallback) {
    auto value = Here().settings().Get(key);
    if (!value) return fallback;
    // No conversion takes place: for a key that holds an int, GetFloat returns its default just as
    // for a missing key.
    if (const T* typed = std::get_if<T>(&*value)) return *typed;
    return fallback;
}
}  // namespace

int Settings::GetInt(std::string_view key, int defaultValue) { return Read<int>(key, defaultValue); }
float Settings::GetFloat(std::string_view key, float defaultValue) { return Read<float>(key, defaultValue); }
std::string Settings::GetString(std::string_view key, std::string_view defaultValue) {
    return Read<std::string>(key, std::string(defaultValue));
}
void Settings::SetInt(std::string_view key, int value) { Here().settings().Set(key, value); }
void Settings::SetFloat(std::string_view key, float value) { Here().settings().Set(key, value); }
void Settings::SetString(std::string_view key, std::string_view value) {
    // Set is given a std::string, the type Read looks for in GetString, and not a view into the
    // caller's memory.
    Here().settings().Set(key, std::string(value));
}
// Looks at presence and not at type, so it can be true while a getter of another type still
// returns its default.
bool Settings::HasKey(std::string_view key) { return Here().settings().Get(key).has_value(); }
void Settings::DeleteKey(std::string_view key) { Here().settings().Delete(key); }
void Settings::DeleteAll() { Here().settings().DeleteAll(); }

// ---- log ----

namespace {
void WriteLine(LogLevel level, std::string_view text, const Object* context) {
    // The context's name is copied into the line, which then no longer depends on that object
    // staying alive.
    LogLine line{level, std::string(text), context ? context->GetName() : std::string()};
    if (World* w = World::Current()) {
        w->Write(line);
        return;
    }
    std::fprintf(level == LogLevel::Error ? stderr : stdout, "[%s] %s\n",
                 level == LogLevel::Error ? "error" : "debug", line.text.c_str());
}
}  // namespace

void Log::Debug(std::string_view text, const Object* context) { WriteLine(LogLevel::Debug, text, context); }
void Log::Error(std::string_view text, const Object* context) { WriteLine(LogLevel::Error, text, context); }

// ---- random ----

int Random::Range(int minInclusive, int maxExclusive) {
    // The distribution needs its lower bound not above its upper one, so an empty or reversed
    // range returns the minimum without drawing a number. Range(0, 3) picks from 0, 1 and 2.
    if (maxExclusive <= minInclusive) return minInclusive;
    std::uniform_int_distribution<int> pick(minInclusive, maxExclusive - 1);
    return pick(Here().random());
}

float Random::Range(float minInclusive, float maxInclusive) {
    if (maxInclusive <= minInclusive) return minInclusive;
    // Since value() can be exactly 1, the maximum can come out. Range(2, 6) with a draw of 0.25
    // gives 3.
    return minInclusive + (maxInclusive - minInclusive) * value();
}

float Random::value() {
    // Both ends included: a 32-bit draw scaled by its maximum.
    auto& g = Here().random();
    return static_cast<float>(static_cast<double>(g()) / static_cast<double>(std::mt19937::max()));
}

// Both Range overloads and value() draw from this one generator, so an extra call to any of them
// shifts the results that follow. The same seed may give other integers on another standard
// library, which is free in how it maps draws to a range.
void Random::InitState(std::uint32_t seed) { Here().random().seed(seed); }

// ---- device ----

const DeviceInfo& Device::Info() { return Here().device(); }
bool Application::isFocused() { return Here().hasApplicationFocus(); }
Event<bool>& Application::focusChanged() { return Here().focusChanged(); }
bool Device::isPlaying() { return Here().isPlaying(); }

// ---- render, input and audio state ----

RenderState& RenderSettings::state() { return Here().render(); }

int QualitySettings::GetQualityLevel() { return Here().render().qualityLevel; }
void QualitySettings::SetQualityLevel(int level) {
    RenderState& r = Here().render();
    // Clamps to the levels that exist: with 6 levels, -2 becomes 0 and 9 becomes 5.
    r.qualityLevel = level < 0 ? 0 : (level >= r.qualityLevelCount ? r.qualityLevelCount - 1 : level);
}

InputState& Input::state() { return Here().input(); }
AudioState& AudioListener::state() { return Here().audio(); }

// Searches on each call and returns the first enabled camera on an active object tagged
// MainCamera, in the order of the world's list. The cost grows with the number of objects, so keep
// the result when it is needed often.
Camera* Camera::main() {
    for (GameObject* o : Here().Objects()) {
        if (!o || !o->IsAlive() || !o->activeInHierarchy() || !o->CompareTag("MainCamera")) continue;
        for (const auto& c : o->components()) {
            auto* camera = dynamic_cast<Camera*>(c.get());
            if (camera && camera->IsAlive() && camera->enabled()) return camera;
        }
    }
    return nullptr;
}

}  // namespace engine
