#pragma once
#include <chrono>
#include <cstddef>

namespace gameserver {

// Lets a few lines of one kind through per interval and counts the rest, so that a flood of
// refusals costs one summary line per interval instead of a line each.
class LogLimiter {
public:
    using Clock = std::chrono::steady_clock;

    LogLimiter(std::size_t linesPerInterval, Clock::duration interval)
        : linesPerInterval(linesPerInterval), interval(interval) {}

    // Whether a line may be written at `now`; when not, it is counted as held back.
    bool Allow(Clock::time_point now) {
        Roll(now);
        if (written < linesPerInterval) {
            ++written;
            return true;
        }
        ++heldBack;
        return false;
    }

    // Lines held back in an interval that has ended, given once so that one summary line can
    // say how many there were; 0 while the interval runs or when none were held back.
    std::size_t TakeHeldBack(Clock::time_point now) {
        Roll(now);
        const std::size_t taken = endedHeldBack;
        endedHeldBack = 0;
        return taken;
    }

    Clock::duration Interval() const { return interval; }

private:
    void Roll(Clock::time_point now) {
        if (now - intervalStart < interval && started) return;
        endedHeldBack += heldBack;
        heldBack = 0;
        written = 0;
        intervalStart = now;
        started = true;
    }

    std::size_t linesPerInterval;
    Clock::duration interval;
    Clock::time_point intervalStart{};
    bool started = false;
    std::size_t written = 0;
    std::size_t heldBack = 0;
    std::size_t endedHeldBack = 0;
};

}  // namespace gameserver
