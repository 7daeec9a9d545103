/*
 * Computes and checks argon2id verifiers with libargon2, whose work memory comes from one
 * mutex-guarded pool shared by all threads. Making a verifier hashes the password with a fresh
 * salt and writes salt, costs and tag as text. Checking one parses that text, hashes again with
 * the same salt and costs, and compares the tags. Text that does not parse as the one-lane form
 * goes to libsodium instead.
 */
#include "server/argon2id.h"

#include <argon2.h>
#include <sodium.h>
#include <sys/mman.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace gameserver {

namespace {

constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kTagBytes = 32;
constexpr std::size_t kHugePage = 2 * 1024 * 1024;

// aligned_alloc wants a size that is a multiple of the alignment: 3 MiB becomes 4 MiB, 64 MiB
// stays as it is.
std::size_t RoundUp(std::size_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }

struct FreeArea {
    void operator()(std::uint8_t* area) const { std::free(area); }
};
using Area = std::unique_ptr<std::uint8_t[], FreeArea>;

// Work areas between checks: see the header.
class WorkAreas {
public:
    Area Take(std::size_t bytes) {
        {
            std::lock_guard lock(mutex);
            // Counted before the search and the allocation, so a Give on another thread does not
            // take the pool for unused while this area is being made.
            ++busy;
            for (auto area = idle.rbegin(); area != idle.rend(); ++area) {
                // Only an area asked for with the very same size fits; the search starts with the
                // one given back last.
                if (area->first != bytes) continue;
                Area taken = std::move(area->second);
                // The base of a reverse iterator points one past its element, so stepping once
                // more first makes it name the element to erase.
                idle.erase(std::next(area).base());
                return taken;
            }
        }
        auto* made = static_cast<std::uint8_t*>(std::aligned_alloc(kHugePage, RoundUp(bytes)));
        if (!made) {
            // The failed take was already counted as busy. Giving back nothing takes that count
            // off again and trims the idle areas if no other check runs.
            Give(nullptr, 0);
            return nullptr;
        }
        // Huge pages where the system lends them: a check reads blocks all over its area, and
        // with 4 KiB pages most of those reads also miss the TLB.
        madvise(made, RoundUp(bytes), MADV_HUGEPAGE);
        return Area(made);
    }

    void Give(Area area, std::size_t bytes) {
        // It has to be declared before the lock: locals are destroyed in reverse order, so the
        // memory is released only after the mutex is.
        std::vector<std::pair<std::size_t, Area>> freed;  // freed after the lock is let go
        std::lock_guard lock(mutex);
        --busy;
        if (area) idle.emplace_back(bytes, std::move(area));
        // Trimming waits for the last running check. Three checks at once leave three idle areas
        // when the third ends; the two older ones are freed and the last given stays.
        if (busy == 0 && idle.size() > 1) {
            std::move(idle.begin(), idle.end() - 1, std::back_inserter(freed));
            idle.erase(idle.begin(), idle.end() - 1);
        }
    }

    std::size_t Idle() {
        std::lock_guard lock(mutex);
        return idle.size();
    }

private:
    std::mutex mutex;
    int busy = 0;
    std::vector<std::pair<std::size_t, Area>> idle;  // the last given at the back
};

WorkAreas& Areas() {
    static WorkAreas areas;
    return areas;
}

// libargon2's memory callbacks carry no context of their own, so they reach the shared areas.
int TakeArea(std::uint8_t** memory, std::size_t bytes) {
    *memory = Areas().Take(bytes).release();
    return *memory ? ARGON2_OK : ARGON2_MEMORY_ALLOCATION_ERROR;
}

// Wraps the raw pointer that TakeArea released, so ownership returns to the pool. The size must be
// the one it was taken with, because Take matches on it.
void GiveArea(std::uint8_t* memory, std::size_t bytes) { Areas().Give(Area(memory), bytes); }

std::string Base64(std::span<const std::uint8_t> bytes) {
    // The encoded length includes the terminating zero, which the resize below cuts off again: 16
    // salt bytes end up as 22 characters, a 32-byte tag as 43.
    std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL_NO_PADDING), '\0');
    sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL_NO_PADDING);
    text.resize(std::strlen(text.c_str()));
    return text;
}

// Cuts a prefix and the number after it off the front of text: ",t=2,p=1" with the prefix ",t="
// gives 2 and leaves ",p=1". Leading zeros and values past 32 bits are refused. After a failure
// text may already be shortened, so it must not be parsed further.
bool TakeNumber(std::string_view& text, std::string_view prefix, std::uint32_t& value) {
    if (!text.starts_with(prefix)) return false;
    text.remove_prefix(prefix.size());
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end == text.data() || (text.front() == '0' && end - text.data() > 1)) return false;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    return true;
}

bool TakeBase64(std::string_view text, std::vector<std::uint8_t>& bytes) {
    if (text.empty()) return false;
    // Decoded bytes are fewer than their characters, so the text's length is room enough. The real
    // length is set after decoding.
    bytes.resize(text.size());
    std::size_t length = 0;
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, nullptr,
                          sodium_base64_VARIANT_ORIGINAL_NO_PADDING) != 0) {
        return false;
    }
    bytes.resize(length);
    return true;
}

}  // namespace

bool Argon2idHash(std::span<std::uint8_t> tag, std::string_view password, std::span<const std::uint8_t> salt,
                  std::uint32_t passes, std::uint32_t memoryKiB) {
    // These lengths are narrowed to 32 bits below; a longer input would otherwise be hashed only
    // in part.
    if (tag.size() > ARGON2_MAX_OUTLEN || salt.size() > ARGON2_MAX_SALT_LENGTH ||
        password.size() > ARGON2_MAX_PWD_LENGTH) {
        return false;
    }
    argon2_context context{};
    context.out = tag.data();
    context.outlen = static_cast<std::uint32_t>(tag.size());
    // Read only: libargon2 clears the password only when asked to (ARGON2_FLAG_CLEAR_PASSWORD).
    context.pwd = reinterpret_cast<std::uint8_t*>(const_cast<char*>(password.data()));
    context.pwdlen = static_cast<std::uint32_t>(password.size());
    context.salt = const_cast<std::uint8_t*>(salt.data());
    context.saltlen = static_cast<std::uint32_t>(salt.size());
    context.t_cost = passes;
    context.m_cost = memoryKiB;
    context.lanes = 1;
    context.threads = 1;
    context.version = ARGON2_VERSION_13;
    context.allocate_cbk = TakeArea;
    context.free_cbk = GiveArea;
    context.flags = ARGON2_DEFAULT_FLAGS;
    return argon2id_ctx(&context) == ARGON2_OK;
}

std::optional<std::string> MakeArgon2idVerifier(std::string_view password, std::uint32_t passes,
                                                std::uint32_t memoryKiB) {
    std::uint8_t salt[kSaltBytes];
    std::uint8_t tag[kTagBytes];
    randombytes_buf(salt, sizeof salt);
    if (!Argon2idHash(tag, password, salt, passes, memoryKiB)) return std::nullopt;
    std::string verifier = "$argon2id$v=19$m=" + std::to_string(memoryKiB) + ",t=" + std::to_string(passes) +
                           ",p=1$" + Base64(salt) + "$" + Base64(tag);
    sodium_memzero(tag, sizeof tag);
    return verifier;
}

bool VerifyArgon2id(const std::string& verifier, std::string_view password) {
    std::string_view text = verifier;
    std::uint32_t memoryKiB = 0, passes = 0, lanes = 0;
    // The 14 characters cut off are the literal just matched. The comma expression yields true, so
    // the cut can stand inside the chain of conditions.
    const bool ours = text.starts_with("$argon2id$v=19") && (text.remove_prefix(14), true) &&
                      TakeNumber(text, "$m=", memoryKiB) && TakeNumber(text, ",t=", passes) &&
                      TakeNumber(text, ",p=", lanes) && lanes == 1 && text.starts_with('$');
    // What is left is "$salt$tag"; searching from 1 skips the leading dollar and finds the one
    // between the two.
    const std::size_t dollar = ours ? text.find('$', 1) : std::string_view::npos;
    std::vector<std::uint8_t> salt, expected;
    if (!ours || dollar == std::string_view::npos || !TakeBase64(text.substr(1, dollar - 1), salt) ||
        !TakeBase64(text.substr(dollar + 1), expected) || salt.size() < ARGON2_MIN_SALT_LENGTH ||
        expected.size() < ARGON2_MIN_OUTLEN) {
        return crypto_pwhash_str_verify(verifier.c_str(), password.data(), password.size()) == 0;
    }
    // The tag is made as long as the stored one, so the whole of it is compared, in a time that
    // does not depend on where the bytes differ.
    std::vector<std::uint8_t> tag(expected.size());
    if (!Argon2idHash(tag, password, salt, passes, memoryKiB)) return false;
    return sodium_memcmp(tag.data(), expected.data(), tag.size()) == 0;
}

std::size_t KeptArgon2idAreas() { return Areas().Idle(); }

}  // namespace gameserver
