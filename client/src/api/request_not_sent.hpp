#pragma once
// The failure of a request none of which reached the server: no connection could be made, or the
// request could not be written whole. The server cannot have acted on it. A failure of any other kind
// may come after the server did (a reply that never came); HttpClient::send throws this for the former.

#include "protocol/core/error.hpp"

namespace kestrion::api {

class RequestNotSent : public Error {
public:
    using Error::Error;
};

}  // namespace kestrion::api
