#pragma once
// The failure of a request none of which reached the server: no connection could be made, or the
// request could not be written whole. The server cannot have acted on it. Any other failure without a
// reply may come after the server did (a reply that never came). HttpClient::send throws this for the
// former, and the signed requests keep it (request.hpp).

#include "api/request.hpp"

namespace kestrion::api {

class RequestNotSent : public NoReplyError {
public:
    using NoReplyError::NoReplyError;
};

}  // namespace kestrion::api
