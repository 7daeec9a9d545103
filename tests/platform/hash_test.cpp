/*
 * Checks the 128-bit text hash against fixed digests and, where the tools are installed, against
 * xxhsum itself. Both routes hash the UTF-16LE form of the text: Compute takes UTF-8, and the
 * command line converts the same bytes with iconv before hashing. The live comparison is skipped
 * when either tool is absent.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/hash.h"

namespace {

// The input is UTF-8, but its UTF-16LE bytes are what is hashed, so "hello" counts as ten bytes.
struct HashCase {
    const char* input;
    const char* hex;
};
// Computed with: printf '%s' TEXT | iconv -f UTF-8 -t UTF-16LE | xxhsum -H2
const HashCase kHashCases[] = {
    {"", "99aa06d3014798d86001c324468d497f"},
    {"hello", "4fc00af281031d36b70ac54b2cdee9f7"},
    {"Привет, мир", "5e47d3e98f2e06efd2d7ba3c4c90a3a6"},
    {"Ёжик в тумане 2024", "235fb68660017a2c278c0df117c025e1"},
    {"car \xF0\x9F\x9A\x97!", "5b09f7c32efa227b406bdc6a0260c369"},
    {"login:Игрок_1", "5d2103afd574d4fa53bb2b18ab571b1d"},
};

TEST(Hash128, MatchesXxhsumOfTheUtf16LeBytes) {
    for (const auto& c : kHashCases) {
        EXPECT_EQ(engine::Hash128::Compute(c.input).ToString(), c.hex) << c.input;
    }
}

TEST(Hash128, TextFormIsHighHalfFirstWithLeadingZeros) {
    EXPECT_EQ((engine::Hash128{0x1, 0xabc}).ToString(), "00000000000000010000000000000abc");
    EXPECT_EQ((engine::Hash128{0xfedcba9876543210, 0}).ToString(), "fedcba98765432100000000000000000");
}

bool OnPath(const char* tool) {
    const std::string command = std::string("command -v ") + tool + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

std::string XxhsumOf(const std::string& utf8) {
    const auto file = std::filesystem::temp_directory_path() / ("drivetown-hash-" + std::to_string(getpid()));
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the command reads it.
    std::ofstream(file, std::ios::binary) << utf8;
    const std::string command = "iconv -f UTF-8 -t UTF-16LE '" + file.string() + "' | xxhsum -H2";
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
        pclose(pipe);
    }
    std::filesystem::remove(file);
    // Keeps the digest, which ends at the first space. If the pipe could not be opened, the result
    // is empty and the comparison fails.
    return output.substr(0, output.find(' '));
}

TEST(Hash128, AgreesWithXxhsumRunNow) {
    if (!OnPath("xxhsum") || !OnPath("iconv")) GTEST_SKIP() << "xxhsum or iconv is not on PATH";
    for (const auto& c : kHashCases) {
        EXPECT_EQ(engine::Hash128::Compute(c.input).ToString(), XxhsumOf(c.input)) << c.input;
    }
    const std::string longText(5000, 'z');  // beyond XXH3's short-input paths
    EXPECT_EQ(engine::Hash128::Compute(longText).ToString(), XxhsumOf(longText));
}

}  // namespace
