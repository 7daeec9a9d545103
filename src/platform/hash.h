#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace engine {

// 128-bit text hash: XXH3-128 (seed 0) of the text's UTF-16LE code units.
struct Hash128 {
    std::uint64_t high = 0;
    std::uint64_t low = 0;

    static Hash128 Compute(std::string_view utf8Text);
    // 32 lowercase hexadecimal digits, high half first (xxHash's canonical form).
    std::string ToString() const;
    bool operator==(const Hash128&) const = default;
};

}  // namespace engine
