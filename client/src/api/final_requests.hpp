#pragma once
// The last requests of a stopping worker (leaving the voice channel, ending the screen share): a server
// that has gone silent must not hold the stop for its idle limit, and a user who asks again to stop
// means now.

#include <chrono>
#include <functional>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/signal_set.hpp>

#include "api/http_client.hpp"

namespace kestrion::api {

inline constexpr auto final_requests_limit = std::chrono::seconds(5);

// Runs `requests` through a copy of `http` that is cancelled once `final_requests_limit` has passed or
// another signal of `interrupts` arrives (one that came earlier and is still queued counts too). Their
// failure is rethrown; cut short, it is wrapped in an Error saying why ("no answer within 5 s of the stop"
// or "stopped again").
using FinalRequests = std::function<boost::asio::awaitable<void>(const HttpClient&)>;
boost::asio::awaitable<void> run_final_requests(boost::asio::signal_set& interrupts, const HttpClient& http,
                                                FinalRequests requests);

// The same bound in time, for a caller that has handed further signals back to their default action.
boost::asio::awaitable<void> run_final_requests(const HttpClient& http, FinalRequests requests);

}  // namespace kestrion::api
