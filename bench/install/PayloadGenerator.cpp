// Writes a benchmark payload: `count` files with sizes spread evenly between `smallest`
// and `largest` KiB, in a few folders, half of them text-like (compressible), half random
// (incompressible). The same arguments always give the same bytes.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// A xorshift generator: three shift-and-XOR steps turn one state into the next. The state must
// start non-zero, since zero maps to itself and every draw would be zero.
struct Random {
    std::uint64_t state;
    std::uint64_t Next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
};

// Spreads each draw over eight bytes, lowest first. A shorter tail keeps what the vector held: of
// 1029 bytes, 128 draws fill 1024 and the last five stay zero.
void FillRandom(std::vector<char>& bytes, Random& random) {
    for (size_t i = 0; i + 8 <= bytes.size(); i += 8) {
        const std::uint64_t value = random.Next();
        for (int b = 0; b < 8; ++b)
            bytes[i + b] = static_cast<char>(value >> (8 * b));
    }
}

void FillText(std::vector<char>& bytes, Random& random) {
    static const char* words[] = {"install", "folder ", "archive", "product", "setup  ",
                                  "window ", "library", "record ", "picture", "button "};
    // Each byte that is not a space draws a word anew; the index i % 7 stays in range because
    // every word is padded to seven characters.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = (i % 8 == 7) ? ' ' : words[random.Next() % 10][i % 7];
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s <folder> <files> <smallest KiB> <largest KiB>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path root = argv[1];
    const int count = std::atoi(argv[2]);
    const std::uint64_t smallest = std::strtoull(argv[3], nullptr, 10) << 10;
    const std::uint64_t largest = std::strtoull(argv[4], nullptr, 10) << 10;
    if (count <= 0 || smallest == 0 || largest < smallest) {
        std::fprintf(stderr, "%s: give a positive count and 0 < smallest <= largest\n", argv[0]);
        return 2;
    }
    // One generator serves sizes and contents in turn, so changing the draws one file takes
    // changes the files after it.
    Random random{0x9E3779B97F4A7C15ull};
    for (int i = 0; i < count; ++i) {
        // Both limits are included: 1 and 4 KiB give 1024 + draw % 3073, so 1024 to 4096 bytes.
        std::vector<char> bytes(
            static_cast<size_t>(smallest + random.Next() % (largest - smallest + 1)));
        if (i % 2 == 0)
            FillText(bytes, random);
        else
            FillRandom(bytes, random);
        const std::filesystem::path folder = root / ("part" + std::to_string(i % 16));
        std::filesystem::create_directories(folder);
        std::ofstream(folder / ("file" + std::to_string(i) + (i % 2 ? ".bin" : ".txt")),
                      std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    return 0;
}
