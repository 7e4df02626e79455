// The compact form and the printed value tree of every record, against texts made by Python's json module
// (tests/peers/records_json_peer.py), and every record reading back what it wrote.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "unit/records/sample_records.hpp"

namespace kestrion::protocol::testing {
namespace {

// name -> {compact, pretty} as the Python peer prints them.
std::map<std::string, std::pair<std::string, std::string>> python_forms() {
    // Both paths are compiled in, so the peer is found whatever directory the test runs from.
    const std::string command = std::string(KESTRION_TEST_PYTHON_PATH) + " " + KESTRION_SOURCE_DIR_PATH +
                                "/tests/peers/records_json_peer.py";
    // A stream from popen has to be closed with pclose, hence the custom deleter; unique_ptr skips
    // the deleter when the pointer is null.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe) throw std::runtime_error("cannot start " + command);
    std::string output;
    char buffer[4096];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe.get())) output.append(buffer, n);

    std::map<std::string, std::pair<std::string, std::string>> forms;
    std::size_t start = 0;
    // The peer prints one JSON object per line. Stepping to end + 1 passes the newline, so after
    // the last line's newline start equals the output size and the loop ends.
    while (start < output.size()) {
        const std::size_t end = output.find('\n', start);
        const auto line = nlohmann::json::parse(output.substr(start, end - start));
        // at() throws when a member is absent, so a malformed peer line ends the test instead of
        // comparing empty text.
        forms[line.at("name").get<std::string>()] = {line.at("compact").get<std::string>(),
                                                     line.at("pretty").get<std::string>()};
        start = end + 1;
    }
    return forms;
}

TEST(RecordForms, MatchPythonJson) {
    const auto expected = python_forms();
    const auto ours = sample_forms();
    // Without this, a peer that printed nothing would let the loop below pass without comparing a
    // single record.
    ASSERT_FALSE(expected.empty());
    for (const auto& [name, forms] : expected) {
        SCOPED_TRACE(name);
        const auto found = ours.find(name);
        // Must be fatal: the next lines dereference the iterator, which is not allowed for end().
        ASSERT_NE(found, ours.end()) << "no C++ sample named " << name;
        EXPECT_EQ(found->second.compact, forms.first);
        EXPECT_EQ(found->second.pretty, forms.second);
    }
    // The loop looks up only the peer's names. Equal sizes then rule out a C++ sample that the
    // peer does not have.
    EXPECT_EQ(ours.size(), expected.size());
}

TEST(RecordForms, EveryRecordReadsWhatItWrites) {
    for (const auto& [name, forms] : sample_forms()) {
        SCOPED_TRACE(name);
        // Compares text with text, so a value lost or altered in reading shows up when it is
        // written again. What the text itself should be is settled by the comparison with Python.
        EXPECT_EQ(forms.reread(), forms.compact);
    }
}

TEST(RecordForms, WatchLineAndPrintedDocumentShapes) {
    const Message message{uuid("67e55044-10b1-426f-9247-bb680e5fe0c8"),
                          uuid("00000000-0000-0000-0000-000000000001"),
                          "O2onvM62pC1io6jQKm8Nc2UyFXcd4kOmOsBIoYtZ2ik",
                          "alice",
                          "a/b \u00e9",
                          1700000000,
                          std::nullopt};
    // Members stand in a fixed order starting with the id, unlike the printed document below. An
    // absent attachment is written as null rather than left out, and neither the solidus nor the
    // accented letter is escaped.
    EXPECT_EQ(to_compact_json(message),
              R"({"id":"67e55044-10b1-426f-9247-bb680e5fe0c8","channel_id":"00000000-0000-0000-0000-000000000001",)"
              R"("sender_key":"O2onvM62pC1io6jQKm8Nc2UyFXcd4kOmOsBIoYtZ2ik","sender_name":"alice",)"
              "\"content\":\"a/b \u00e9\",\"created_at\":1700000000,\"attachment\":null}");
    // The same record through the value tree: names come out alphabetically, so attachment moves
    // from last to first, with an indent of two spaces and no newline after the closing brace.
    EXPECT_EQ(to_json_value(message).dump(2),
              "{\n"
              "  \"attachment\": null,\n"
              "  \"channel_id\": \"00000000-0000-0000-0000-000000000001\",\n"
              "  \"content\": \"a/b \u00e9\",\n"
              "  \"created_at\": 1700000000,\n"
              "  \"id\": \"67e55044-10b1-426f-9247-bb680e5fe0c8\",\n"
              "  \"sender_key\": \"O2onvM62pC1io6jQKm8Nc2UyFXcd4kOmOsBIoYtZ2ik\",\n"
              "  \"sender_name\": \"alice\"\n"
              "}");
}

// Pins the word for a kind both on its own and inside a written record, where it sits between the
// recipient key and the payload.
TEST(RecordForms, SignalKindWords) {
    const std::pair<SignalKind, const char*> words[] = {
        {SignalKind::offer, "offer"},
        {SignalKind::answer, "answer"},
        {SignalKind::ice_candidate, "ice_candidate"},
        {SignalKind::voice_key_request, "voice_key_request"},
        {SignalKind::voice_key_envelope, "voice_key_envelope"},
        {SignalKind::remote_access_request, "remote_access_request"},
        {SignalKind::remote_access_response, "remote_access_response"},
        {SignalKind::session_ended, "session_ended"},
    };
    for (const auto& [kind, word] : words) {
        EXPECT_EQ(signal_kind_word(kind), word);
        EXPECT_EQ(to_compact_json(SendSignal{"k", kind, "p"}),
                  std::string(R"({"recipient_key":"k","kind":")") + word + R"(","payload":"p"})");
    }
}

}  // namespace
}  // namespace kestrion::protocol::testing
