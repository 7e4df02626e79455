// BLAKE3 checked against the independent b3sum tool at the block (64 B) and chunk (1024 B) edges.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "protocol/core/blake3.hpp"

namespace kestrion {
namespace {

// Lowercase, because the result is compared as text with what b3sum prints.
std::string hex(std::span<const std::uint8_t> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (auto byte : bytes) {
        out += digits[byte >> 4];
        out += digits[byte & 15];
    }
    return out;
}

std::string run_b3sum(const std::string& arguments) {
    std::string output;
    // popen runs the command through a shell, which is what makes the "<" redirection of the keyed
    // call work. If b3sum cannot run, the output stays empty and the comparison with 64 hex digits
    // fails.
    FILE* pipe = ::popen(("b3sum --no-names " + arguments).c_str(), "r");
    if (pipe == nullptr) return output;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    ::pclose(pipe);
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
    return output;
}

class Blake3AgainstB3sum : public ::testing::Test {
protected:
    // The process id keeps test processes running at the same time out of each other's files.
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("kestrion-blake3-" + std::to_string(::getpid()));
    void SetUp() override { std::filesystem::create_directories(dir); }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::filesystem::path write(const std::string& name, const Bytes& bytes) {
        const auto path = dir / name;
        // The stream is a temporary, closed at the end of this statement, so b3sum finds the whole
        // content on disk. Opening truncates, so each size replaces the previous input.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                   static_cast<std::streamsize>(bytes.size()));
        return path;
    }
};

Bytes sample(std::size_t size) {
    Bytes bytes(size);
    // 251 shares no factor with 64 or 1024, so neighbouring blocks and chunks differ: byte 1024 is
    // 20, not 0.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i % 251);
    return bytes;
}

TEST_F(Blake3AgainstB3sum, HashAndKeyedHash) {
    std::array<std::uint8_t, 32> key;
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(0xa0 + i);
    const auto key_file = write("key", Bytes(key.begin(), key.end()));

    const std::size_t sizes[] = {0, 1, 63, 64, 65, 1023, 1024, 1025, 2047, 2048, 2049, 8193, (1u << 20) + 7};
    for (std::size_t size : sizes) {
        SCOPED_TRACE(size);
        const Bytes input = sample(size);
        const auto file = write("input", input);
        EXPECT_EQ(hex(blake3_hash(input)), run_b3sum(file.string()));
        // With --keyed, b3sum reads the 32 raw key bytes from standard input, so the data has to
        // come as a file argument.
        EXPECT_EQ(hex(blake3_keyed_hash(key, input)), run_b3sum("--keyed " + file.string() + " < " + key_file.string()));
    }
}

TEST(Blake3, IncrementalEqualsOneShot) {
    const Bytes input = sample(5000);
    Blake3Hasher hasher;
    // Pieces of 333 end inside blocks and straddle chunks: the fourth covers bytes 999 to 1331.
    // The sixteenth and last has only 5 bytes.
    for (std::size_t offset = 0; offset < input.size(); offset += 333) {
        hasher.update(ByteView(input).subspan(offset, std::min<std::size_t>(333, input.size() - offset)));
    }
    EXPECT_EQ(hasher.finalize(), blake3_hash(input));
}

}  // namespace
}  // namespace kestrion
