#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace gameserver {

// argon2id with one lane, the verifiers libsodium's crypto_pwhash_argon2id_str writes and reads,
// computed by libargon2 (the reference implementation) in work areas kept between checks.
// libsodium maps and unmaps the whole memory of every check, so each one page-faults it in again
// (about half of a check's time on a virtual machine) and takes the process's memory-map lock
// twice.
//
// One work area stays kept while no check runs, so a steady trickle of sign-ins finds its memory
// mapped; areas made for checks at the same time are freed once all of them are done, so a
// burst costs its memory only while it lasts.

// The raw tag of `password` and `salt` into `tag`. False when the work area could not be
// allocated or libargon2 refuses an input (a tag under 4 bytes, a salt under 8, no pass, less
// than 8 KiB).
bool Argon2idHash(std::span<std::uint8_t> tag, std::string_view password, std::span<const std::uint8_t> salt,
                  std::uint32_t passes, std::uint32_t memoryKiB);

// "$argon2id$v=19$m=<KiB>,t=<passes>,p=1$<salt>$<tag>" with a random 16-byte salt and a 32-byte
// tag, base64 without padding. Empty when the work area could not be allocated.
std::optional<std::string> MakeArgon2idVerifier(std::string_view password, std::uint32_t passes,
                                                std::uint32_t memoryKiB);

// Whether `password` matches `verifier`. Verifiers of another form than the one above (more
// lanes, another version or type) go to libsodium, which reads them all.
bool VerifyArgon2id(const std::string& verifier, std::string_view password);

// Work areas kept right now while no check runs (0 or 1), for tests.
std::size_t KeptArgon2idAreas();

}  // namespace gameserver
