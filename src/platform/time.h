#pragma once
#include <chrono>
#include <cstdint>

namespace engine {

// Where real time comes from: the machine's steady clock, or a clock that tests and the
// headless demo advance by hand.
class ClockSource {
public:
    virtual ~ClockSource() = default;
    // Seconds since the source was made.
    virtual double Now() const = 0;
    virtual bool IsVirtual() const = 0;
};

class RealClock final : public ClockSource {
public:
    double Now() const override;
    bool IsVirtual() const override { return false; }

private:
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};

class VirtualClock final : public ClockSource {
public:
    double Now() const override { return now; }
    bool IsVirtual() const override { return true; }
    void Advance(double seconds) { now += seconds; }

private:
    double now = 0;
};

// The current world's clocks. Game time is scaled by the time scale; real time is not.
class Time {
public:
    static float time();
    static float deltaTime();
    static float unscaledTime();
    static float unscaledDeltaTime();
    // Read live from the clock source, also between frames.
    static float realtimeSinceStartup();
    static double realtimeSinceStartupAsDouble();
    static float timeScale();
    static void SetTimeScale(float scale);
    static float fixedDeltaTime();
    static float fixedTime();
    static std::int64_t frameCount();
};

}  // namespace engine
