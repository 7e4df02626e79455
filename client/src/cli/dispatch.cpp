#include "cli/dispatch.hpp"

#include "protocol/core/error.hpp"

namespace kestrion::cli {

boost::asio::awaitable<void> dispatch(RunContext&, const Command&) {
    throw Error("this subcommand is not available in this build yet");
    co_return;
}

}  // namespace kestrion::cli
