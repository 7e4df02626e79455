#pragma once
// The error of a reply whose status is outside 200 to 299: "server returned {status}: {text}", the
// text being the start of the reply body on one line (`reply_text`). The body itself, as far as it
// was read, stays with the error for a log.

#include <cstddef>
#include <string>
#include <string_view>

#include "protocol/core/bytes.hpp"
#include "protocol/core/error.hpp"

namespace kestrion::api {

inline bool is_success_status(unsigned status) { return status >= 200 && status <= 299; }

// The standard reason phrase of a status code, or "<unknown status code>" for a code that has none.
std::string_view reason_phrase(unsigned status);

// "404 Not Found": the code, a blank and its reason phrase.
std::string status_text(unsigned status);

// The most of a refused request's reply body that is read into memory; the rest is left unread and
// the error still names the status.
inline constexpr std::size_t max_refusal_body_bytes = 16 * 1024;

class StatusError : public Error {
public:
    // `body_cut`: `body` is only the start of the reply. `request`: "GET /path", or empty when unknown.
    StatusError(unsigned status, Bytes body, bool body_cut, std::string request);

    unsigned status() const { return status_; }
    const Bytes& body() const { return body_; }
    bool body_cut() const { return body_cut_; }
    const std::string& request() const { return request_; }

private:
    unsigned status_;
    Bytes body_;
    bool body_cut_;
    std::string request_;
};

StatusError status_error(unsigned status, ByteView body, bool body_cut = false, std::string request = {});

}  // namespace kestrion::api
