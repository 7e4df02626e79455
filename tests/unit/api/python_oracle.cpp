/*
 * Gets reference answers from a Python script for the tests in this directory, and converts
 * between bytes and the hex used to pass them. Each call starts its own child process, sends it
 * the whole input, and then collects one answer per input.
 */
#include "python_oracle.hpp"

#include <chrono>
#include <stdexcept>

#include "support/subprocess.hpp"
#include "support/test_server.hpp"

namespace kestrion::api::testing {
namespace {

// Applies to each answer and to the final wait separately, not to the whole run.
constexpr std::chrono::seconds answer_time_limit{20};

}  // namespace

std::vector<std::string> ask_oracle(const std::string& mode, const std::vector<std::string>& inputs) {
    const std::string script = std::string(KESTRION_SOURCE_DIR_PATH) + "/tests/unit/api/oracle.py";
    kestrion::testing::Subprocess python({kestrion::testing::test_python(), script, mode},
                                         {kestrion::testing::environment_with({}), true, true});
    std::string input;
    for (const auto& line : inputs) input += line + "\n";
    python.write_stdin(input);
    python.close_stdin();
    std::vector<std::string> answers;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        auto line = python.read_line(answer_time_limit);
        // Giving up here keeps the invariant that answer i belongs to input i.
        if (!line) throw std::runtime_error("oracle.py " + mode + " gave no answer");
        answers.push_back(*line);
    }
    python.wait(answer_time_limit);
    return answers;
}

std::string to_hex(ByteView bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (auto byte : bytes) {
        out += digits[byte >> 4];
        out += digits[byte & 15];
    }
    return out;
}

Bytes from_hex(std::string_view hex) {
    Bytes out;
    // Digits are taken in pairs, so "5a" gives one byte, 0x5a; an odd last digit is ignored.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return out;
}

}  // namespace kestrion::api::testing
