/*
 * Checks the server's Argon2id code against libsodium, which serves as the reference. Raw tags
 * from Argon2idHash are compared with tags libsodium computes from the same password, salt and
 * cost, and verifier strings made by one side are checked by the other. Further tests cover
 * refused parameters, malformed verifiers and hashing from several threads. Salts are computed
 * from a small seed, so the raw tag tests repeat exactly. KeptArgon2idAreas reports state that
 * outlives a call, so its value can depend on the hashing done before it.
 */
#include <array>
#include <cstdint>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sodium.h>

#include "server/argon2id.h"

namespace {

using gameserver::Argon2idHash;
using gameserver::KeptArgon2idAreas;
using gameserver::MakeArgon2idVerifier;
using gameserver::VerifyArgon2id;

const std::string kPassword = "5f933566e6a228758725650790720349";

// Deterministic, and different for each seed: bytes are taken modulo 256, so seed 1 gives 31, 38,
// 45 and so on.
std::array<std::uint8_t, crypto_pwhash_SALTBYTES> Salt(std::uint8_t seed) {
    std::array<std::uint8_t, crypto_pwhash_SALTBYTES> salt{};
    for (std::size_t i = 0; i < salt.size(); ++i) salt[i] = static_cast<std::uint8_t>(seed * 31 + i * 7);
    return salt;
}

// The reference tag. libsodium takes memory in bytes, hence the factor 1024, and the cast comes
// first so that the product is not computed in 32 bits. If libsodium fails, the test is marked
// failed and the tag is still returned.
std::vector<std::uint8_t> Libsodium(std::size_t tagBytes, const std::string& password,
                                    const std::array<std::uint8_t, crypto_pwhash_SALTBYTES>& salt,
                                    std::uint32_t passes, std::uint32_t memoryKiB) {
    std::vector<std::uint8_t> tag(tagBytes);
    EXPECT_EQ(crypto_pwhash(tag.data(), tag.size(), password.data(), password.size(), salt.data(), passes,
                            static_cast<std::size_t>(memoryKiB) * 1024, crypto_pwhash_ALG_ARGON2ID13),
              0);
    return tag;
}

// The rows below fill these fields by position; swapping passes and memoryKiB would still compile
// and test another cost.
struct HashCase {
    std::uint32_t passes;
    std::uint32_t memoryKiB;
    std::size_t tagBytes;
    std::string password;
};

// Every tag must be libsodium's bit for bit: the smallest memory (no block in the first slice
// after the two seeds), segments longer than one address block, memory not a power of two, more
// passes, tags that take BLAKE2b's long form, and passwords empty or holding a zero byte.
TEST(Argon2idTest, TagsAreLibsodiumsForEveryShape) {
    // With one lane, memory is split into four slices: 8 KiB gives 2 blocks each, both seeds in
    // the first, while 1024 KiB gives 256, more than the 128 addresses one address block holds. A
    // 65-byte tag is the first past BLAKE2b's 64-byte output. The explicit length 3 keeps the
    // string from ending at its zero byte.
    const std::vector<HashCase> cases = {
        {1, 8, 32, kPassword},
        {2, 8, 16, kPassword},
        {1, 1024, 32, kPassword},
        {2, 4096, 32, kPassword},
        {3, 100, 64, kPassword},
        {1, 512, 65, kPassword},
        {2, 256, 1024, kPassword},
        {4, 64, 32, ""},
        {2, 64, 32, std::string("a\0b", 3)},
    };
    std::uint8_t seed = 1;
    for (const HashCase& c : cases) {
        SCOPED_TRACE("t=" + std::to_string(c.passes) + " m=" + std::to_string(c.memoryKiB) +
                     " tag=" + std::to_string(c.tagBytes));
        const auto salt = Salt(seed++);
        std::vector<std::uint8_t> tag(c.tagBytes);
        // The size of tag selects the tag length, which Argon2 also hashes in, so a short tag is
        // no prefix of a longer one.
        ASSERT_TRUE(Argon2idHash(tag, c.password, salt, c.passes, c.memoryKiB));
        EXPECT_EQ(tag, Libsodium(c.tagBytes, c.password, salt, c.passes, c.memoryKiB));
    }
}

TEST(Argon2idTest, TheServersOwnCostMatchesLibsodium) {
    const auto salt = Salt(9);
    std::vector<std::uint8_t> tag(32);
    const auto passes = static_cast<std::uint32_t>(crypto_pwhash_argon2id_OPSLIMIT_INTERACTIVE);
    // libsodium states this limit in bytes, Argon2idHash takes KiB: 67108864 bytes become 65536.
    const auto memoryKiB = static_cast<std::uint32_t>(crypto_pwhash_argon2id_MEMLIMIT_INTERACTIVE / 1024);
    ASSERT_TRUE(Argon2idHash(tag, kPassword, salt, passes, memoryKiB));
    EXPECT_EQ(tag, Libsodium(32, kPassword, salt, passes, memoryKiB));
}

TEST(Argon2idTest, RefusesWhatArgon2Refuses) {
    const auto salt = Salt(3);
    std::vector<std::uint8_t> shortTag(3), tag(32);
    // Each call breaks one limit and keeps the rest valid: a tag under 4 bytes, a salt under 8, no
    // passes, memory under 8 KiB.
    EXPECT_FALSE(Argon2idHash(shortTag, kPassword, salt, 1, 8));
    EXPECT_FALSE(Argon2idHash(tag, kPassword, std::span(salt).first(7), 1, 8));
    EXPECT_FALSE(Argon2idHash(tag, kPassword, salt, 0, 8));
    EXPECT_FALSE(Argon2idHash(tag, kPassword, salt, 1, 7));
    // Both 0 and 1 pass, so the result does not depend on whether an earlier test left an area
    // behind.
    EXPECT_EQ(KeptArgon2idAreas() <= 1, true);
}

TEST(Argon2idTest, VerifiersAreReadBothWays) {
    // Passes come before memory here, while the string puts m before t: 2, 256 is written as
    // m=256,t=2.
    const std::optional<std::string> ours = MakeArgon2idVerifier(kPassword, 2, 256);
    ASSERT_TRUE(ours);
    EXPECT_TRUE(ours->starts_with("$argon2id$v=19$m=256,t=2,p=1$")) << *ours;
    EXPECT_EQ(crypto_pwhash_str_verify(ours->c_str(), kPassword.data(), kPassword.size()), 0);
    EXPECT_NE(crypto_pwhash_str_verify(ours->c_str(), "x", 1), 0);
    EXPECT_TRUE(VerifyArgon2id(*ours, kPassword));
    EXPECT_FALSE(VerifyArgon2id(*ours, kPassword.substr(1)));

    char theirs[crypto_pwhash_argon2id_STRBYTES];
    ASSERT_EQ(crypto_pwhash_argon2id_str(theirs, kPassword.data(), kPassword.size(), 3, 128 * 1024), 0);
    EXPECT_TRUE(VerifyArgon2id(theirs, kPassword));
    // Differs from the right password in the last character only.
    EXPECT_FALSE(VerifyArgon2id(theirs, "5f4dcc3b5aa765d61d8327deb882cf98"));

    // Two verifiers of one password differ by their salts.
    EXPECT_NE(*ours, MakeArgon2idVerifier(kPassword, 2, 256).value_or(""));
}

TEST(Argon2idTest, OtherArgon2FormsGoToLibsodium) {
    char argon2i[crypto_pwhash_argon2i_STRBYTES];
    // Three passes are the fewest libsodium accepts for Argon2i.
    ASSERT_EQ(crypto_pwhash_argon2i_str(argon2i, kPassword.data(), kPassword.size(), 3, 64 * 1024), 0);
    EXPECT_TRUE(VerifyArgon2id(argon2i, kPassword));
    EXPECT_FALSE(VerifyArgon2id(argon2i, "wrong"));
}

TEST(Argon2idTest, MalformedVerifiersNeverMatch) {
    const std::string good = MakeArgon2idVerifier(kPassword, 1, 64).value_or("");
    // Must stop here on an empty string: the find calls below would return npos, and substr would
    // then throw.
    ASSERT_FALSE(good.empty());
    // The last dollar sign separates salt from tag, so cutting at it or just after it removes the
    // tag with or without its separator. The later entries swap the header but keep the valid salt
    // and tag, so only the changed field, such as the leading zero in m=064, can cause the
    // refusal.
    const std::size_t lastDollar = good.rfind('$');
    const std::vector<std::string> bad = {
        "",
        "$argon2id$v=19",
        "$argon2id$v=19$m=64,t=1,p=1$",
        good.substr(0, lastDollar),
        good.substr(0, lastDollar + 1),
        good.substr(0, good.size() - 5),
        good + "A",
        good.substr(0, lastDollar + 1) + "!!!!" + good.substr(lastDollar + 5),
        "$argon2id$v=19$m=064,t=1,p=1" + good.substr(good.find("p=1") + 3),
        "$argon2id$v=19$m=64,t=0,p=1" + good.substr(good.find("p=1") + 3),
        "$argon2id$v=18$m=64,t=1,p=1" + good.substr(good.find("p=1") + 3),
    };
    for (const std::string& verifier : bad) {
        EXPECT_FALSE(VerifyArgon2id(verifier, kPassword)) << verifier;
    }
    // Shows that the unchanged string matches, so the refusals above come from the edits.
    EXPECT_TRUE(VerifyArgon2id(good, kPassword));
}

// Checks at the same time each get an area of their own (a shared one would give wrong tags);
// once they are all done a single area stays kept.
TEST(Argon2idTest, ConcurrentChecksShareNoAreaAndLeaveOneKept) {
    constexpr int kThreads = 4;
    const auto salt = Salt(5);
    const std::vector<std::uint8_t> expected = Libsodium(32, kPassword, salt, 1, 2048);
    std::latch start(kThreads);
    // Sized before the threads start and never resized; each thread writes only its own element,
    // so no lock is needed.
    std::vector<int> right(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop changes it while threads run.
        threads.emplace_back([&, t] {
            // Holds each thread until all four have arrived, so that their hashes overlap.
            start.arrive_and_wait();
            for (int i = 0; i < 3; ++i) {
                std::vector<std::uint8_t> tag(32);
                if (Argon2idHash(tag, kPassword, salt, 1, 2048) && tag == expected) ++right[t];
            }
        });
    }
    // Joining first makes the counters safe to read and ensures no hash is still running when the
    // kept areas are counted.
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(right[t], 3) << "thread " << t;
    EXPECT_EQ(KeptArgon2idAreas(), 1u);
}

}  // namespace
