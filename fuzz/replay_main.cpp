// The g++ build has no libFuzzer: this main runs a target over its corpus files and then over
// seeded pseudo-random mutations of them, so every run tries the same inputs.
#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_target.h"

// The sanitizers' runtime is linked only into sanitized builds; its header is there in any.
#if defined(__SANITIZE_ADDRESS__)
#define FUZZ_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang's test sits in a nested #if because a preprocessor without __has_feature could not parse
// the call, even behind a defined() on the same line.
#define FUZZ_SANITIZED 1
#endif
#endif
#if defined(FUZZ_SANITIZED) && defined(__has_include)
#if __has_include(<sanitizer/common_interface_defs.h>)
#include <sanitizer/common_interface_defs.h>
#define FUZZ_HAVE_SANITIZER_DEATH_CALLBACK 1
#endif
#endif

namespace {

using Bytes = std::vector<std::uint8_t>;

// The input being run, so a failure can say which one it was.
const Bytes* current = nullptr;

// Prints the bytes as a C string literal that can be pasted back as a seed or a test.
void PrintCurrentInput() {
    if (!current) return;
    std::fprintf(stderr, "\nfailing input (%zu bytes, C escapes):\n\"", current->size());
    for (std::uint8_t byte : *current) {
        if (byte == '\\' || byte == '"') {
            std::fprintf(stderr, "\\%c", byte);
        } else if (byte >= 32 && byte < 127) {
            std::fputc(byte, stderr);
        } else {
            // The closing and reopening quotes end the hex escape. Without them byte 0x0a followed
            // by 'b' would print as \x0ab, which reads as one longer escape; this prints \x0a""b.
            std::fprintf(stderr, "\\x%02x\"\"", byte);
        }
    }
    std::fprintf(stderr, "\"\n");
}

// Restoring the default action before raising again makes the process still die of SIGABRT, so the
// caller sees a crash and this handler is not entered twice.
void OnAbort(int) {
    PrintCurrentInput();
    std::signal(SIGABRT, SIG_DFL);
    std::raise(SIGABRT);
}

// The pointer is valid only during the call. Clearing it afterwards keeps a failure between runs
// or at exit from printing an input that is gone.
void Run(const Bytes& input) {
    current = &input;
    LLVMFuzzerTestOneInput(input.data(), input.size());
    current = nullptr;
}

// Binary mode keeps line ends as they are in the file. A file that cannot be opened gives an empty
// input.
Bytes ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Bytes the texts on the wire give meaning to, so mutations reach past the first check.
constexpr std::string_view kInteresting = "|#%/&_*^?!@= +-0123456789\n\"',[]\\\x00\xff\xc3";

// Applies one to four random edits on top of each other, all drawn from the caller's generator.
void Mutate(Bytes& input, const std::vector<Bytes>& corpus, std::mt19937& random) {
    // Gives an index from 0 to bound - 1. Zero is handled apart because bound - 1 would wrap to
    // the largest size_t.
    auto pick = [&](std::size_t bound) { return bound == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, bound - 1)(random); };
    const int steps = 1 + static_cast<int>(pick(4));
    for (int step = 0; step < steps; ++step) {
        switch (pick(7)) {
            case 0:  // flip a bit
                if (!input.empty()) input[pick(input.size())] ^= static_cast<std::uint8_t>(1u << pick(8));
                break;
            case 1:  // a byte that matters
                if (!input.empty()) input[pick(input.size())] = static_cast<std::uint8_t>(kInteresting[pick(kInteresting.size())]);
                break;
            case 2:  // insert one
                // Size + 1 positions include the end, so an empty input can grow too.
                input.insert(input.begin() + static_cast<std::ptrdiff_t>(pick(input.size() + 1)),
                             static_cast<std::uint8_t>(kInteresting[pick(kInteresting.size())]));
                break;
            case 3: {  // erase a run
                if (input.empty()) break;
                const std::size_t at = pick(input.size());
                // Cuts the run at the end of the input: at position 7 of 10 bytes, at most 3 are
                // erased.
                const std::size_t length = std::min(input.size() - at, 1 + pick(16));
                input.erase(input.begin() + static_cast<std::ptrdiff_t>(at),
                            input.begin() + static_cast<std::ptrdiff_t>(at + length));
                break;
            }
            case 4: {  // repeat a run
                // A repeat adds at most 8 * 64 = 512 bytes, and inputs above this size are left
                // alone.
                if (input.empty() || input.size() > 8192) break;
                const std::size_t at = pick(input.size());
                const std::size_t length = std::min(input.size() - at, 1 + pick(64));
                // A copy, since inserting into a vector from its own range is not allowed.
                const Bytes run(input.begin() + static_cast<std::ptrdiff_t>(at),
                                input.begin() + static_cast<std::ptrdiff_t>(at + length));
                for (std::size_t times = 1 + pick(8); times > 0; --times) {
                    // begin() is taken anew each time because the insert may reallocate. Three
                    // inserts of "ab" leave four in a row, counting the original.
                    input.insert(input.begin() + static_cast<std::ptrdiff_t>(at), run.begin(), run.end());
                }
                break;
            }
            case 5: {  // splice in a piece of another input
                const Bytes& other = corpus[pick(corpus.size())];
                if (other.empty()) break;
                const std::size_t from = pick(other.size());
                const std::size_t length = std::min(other.size() - from, 1 + pick(64));
                input.insert(input.begin() + static_cast<std::ptrdiff_t>(pick(input.size() + 1)),
                             other.begin() + static_cast<std::ptrdiff_t>(from),
                             other.begin() + static_cast<std::ptrdiff_t>(from + length));
                break;
            }
            default:  // cut the tail
                input.resize(pick(input.size() + 1));
                break;
        }
    }
}

int Usage() {
    std::fprintf(stderr, "usage: <target> [-mutations=N] [-seed=N] <corpus dir or file>...\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    long mutations = 4000;
    unsigned seed = 1;
    std::vector<std::filesystem::path> files;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.starts_with("-mutations=")) {
            // 11 is the length of "-mutations=". Text that is no number reads as 0, which runs the
            // corpus files alone.
            mutations = std::strtol(argv[i] + 11, nullptr, 10);
        } else if (arg.starts_with("-seed=")) {
            seed = static_cast<unsigned>(std::strtoul(argv[i] + 6, nullptr, 10));
        } else if (arg.starts_with("-")) {
            return Usage();
        } else if (std::filesystem::is_directory(arg)) {
            // Subfolders are not entered.
            for (const auto& entry : std::filesystem::directory_iterator(arg)) {
                if (entry.is_regular_file()) files.push_back(entry.path());
            }
        } else if (std::filesystem::is_regular_file(arg)) {
            files.emplace_back(arg);
        } else {
            std::fprintf(stderr, "no such corpus: %s\n", argv[i]);
            return 2;
        }
    }
    // Also guards the code below, which divides by the corpus size.
    if (files.empty()) return Usage();
    std::sort(files.begin(), files.end());  // directory order differs between machines

    std::signal(SIGABRT, OnAbort);
#ifdef FUZZ_HAVE_SANITIZER_DEATH_CALLBACK
    __sanitizer_set_death_callback(PrintCurrentInput);
#endif
    std::vector<Bytes> corpus;
    // The whole corpus is loaded before any run, as splicing may draw on every file.
    for (const auto& file : files) corpus.push_back(ReadFile(file));
    for (std::size_t i = 0; i < corpus.size(); ++i) {
        Run(corpus[i]);
    }
    std::mt19937 random(seed);
    for (long i = 0; i < mutations; ++i) {
        // Each mutation starts from a fresh copy of a corpus file, taken in turn: with 3 files,
        // mutation 4 starts from the second (4 % 3 = 1).
        Bytes input = corpus[static_cast<std::size_t>(i) % corpus.size()];
        Mutate(input, corpus, random);
        Run(input);
    }
    std::printf("%zu corpus files and %ld mutations ran\n", corpus.size(), mutations);
    return 0;
}
