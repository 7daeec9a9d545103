/*
 * Hashes text by its UTF-16 code units and prints the result as hexadecimal. Both steps fix the
 * byte order, so a text gives the same digits on every machine.
 */
#include "platform/hash.h"

#include <xxhash.h>

#include <vector>

#include "platform/text.h"

namespace engine {

Hash128 Hash128::Compute(std::string_view utf8Text) {
    const std::u16string units = text::ToUtf16(utf8Text);
    // Little-endian bytes whatever the host order, so every machine hashes the same input.
    std::vector<unsigned char> bytes;
    bytes.reserve(units.size() * 2);
    for (char16_t unit : units) {
        // Low byte first: "A" (0x0041) is hashed as 41 00.
        bytes.push_back(static_cast<unsigned char>(unit & 0xFF));
        bytes.push_back(static_cast<unsigned char>(unit >> 8));
    }
    const XXH128_hash_t hash = XXH3_128bits(bytes.data(), bytes.size());
    return Hash128{hash.high64, hash.low64};
}

std::string Hash128::ToString() const {
    XXH128_canonical_t canonical;
    // The canonical form is big-endian on every host, so the digits can be read straight from its
    // bytes.
    XXH128_canonicalFromHash(&canonical, XXH128_hash_t{.low64 = low, .high64 = high});
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(sizeof canonical.digest * 2);
    for (unsigned char byte : canonical.digest) {
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 0x0F];
    }
    return hex;
}

}  // namespace engine
