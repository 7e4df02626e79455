/*
 * Turns a reply that did not succeed into an exception whose message carries the status code, its
 * reason phrase and an excerpt of the body. status_error copies the borrowed body into an owned
 * buffer, and the StatusError constructor formats the message from that buffer before storing it
 * beside the status and the request. The phrase lookup has a fallback text, so a code missing from
 * the table still gives a complete message.
 */
#include "api/status_error.hpp"

#include <utility>

#include <fmt/format.h>

#include "api/reply_text.hpp"

namespace kestrion::api {
namespace {

// Beast's own table misses several registered codes (418, 425, ...), so the client keeps its own, with
// the phrases as the IANA status code registry writes them.
constexpr std::pair<unsigned, std::string_view> reason_phrases[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {103, "Early Hints"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {208, "Already Reported"},
    {226, "IM Used"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Content Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {418, "I'm a teapot"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Content"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {425, "Too Early"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
};

}  // namespace

// A linear scan that is enough for an error path. The returned view points at a string literal, so
// it stays valid for the whole run and callers need not copy it.
std::string_view reason_phrase(unsigned status) {
    for (const auto& [code, phrase] : reason_phrases) {
        if (code == status) return phrase;
    }
    // Reached by codes a server made up: 599 ends here, and status_text then still has both parts
    // to join.
    return "<unknown status code>";
}

std::string status_text(unsigned status) { return fmt::format("{} {}", status, reason_phrase(status)); }

// The base class is initialised before the members, so reply_text reads the body while it is still
// filled; only afterwards is it moved into body_. The request is stored but does not appear in the
// message.
StatusError::StatusError(unsigned status, Bytes body, bool body_cut, std::string request)
    : Error(fmt::format("server returned {}: {}", status_text(status), reply_text(body, body_cut))),
      status_(status),
      body_(std::move(body)),
      body_cut_(body_cut),
      request_(std::move(request)) {}

// The view may refer to a buffer that dies while the exception unwinds, as the local response in
// upload_file does, so the bytes are copied here.
StatusError status_error(unsigned status, ByteView body, bool body_cut, std::string request) {
    return StatusError(status, Bytes(body.begin(), body.end()), body_cut, std::move(request));
}

}  // namespace kestrion::api
