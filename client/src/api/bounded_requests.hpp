#pragma once
// Requests a caller goes on without when they are slow: a bound of their own, far shorter than the
// client's limits, that ends them wherever they wait, while the client's own cancel (a job cut short)
// still ends them at once.

#include <chrono>
#include <functional>

#include <boost/asio/awaitable.hpp>

#include "api/http_client.hpp"

namespace kestrion::api {

using BoundedRequests = std::function<boost::asio::awaitable<void>(const HttpClient&)>;

// Runs `requests` through a copy of `http` that is cancelled once `limit` has passed, or as soon as the
// cancel of `http` is (before they start when it was already). Their failure is rethrown; cut short by
// the limit, it is wrapped in an Error "no answer within {} ms".
boost::asio::awaitable<void> run_within(std::chrono::milliseconds limit, const HttpClient& http,
                                        BoundedRequests requests);

}  // namespace kestrion::api
