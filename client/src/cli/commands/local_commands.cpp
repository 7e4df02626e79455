#include "cli/commands/local_commands.hpp"

#include <nlohmann/json.hpp>
#include <sodium.h>

#include "api/server_info.hpp"
#include "cli/print_document.hpp"
#include "direct/p2p_token.hpp"
#include "protocol/core/base64.hpp"
#include "protocol/core/secret_bytes.hpp"
#include "protocol/core/sodium_init.hpp"
#include "protocol/json/record.hpp"

namespace kestrion::cli {

std::string new_session_token() {
    ensure_sodium();
    // libsodium ends the process rather than hand out bytes when the system source cannot be read, so a
    // weak token is never printed.
    SecretArray<p2p_token_size> token;
    randombytes_buf(token.data(), token.size());
    return base64url_encode(token.span());
}

// The one unsigned request of the client; the compatibility check runs inside server_info.
boost::asio::awaitable<void> handle(RunContext& context, const cmd::Status&) {
    print_document(json::to_json_value(co_await api::server_info(context.http, context.base_url)));
}

boost::asio::awaitable<void> handle(RunContext& context, const cmd::Identity&) {
    print_document(nlohmann::json::object({{"public_key", context.identity.public_key_text()}}));
    co_return;
}

boost::asio::awaitable<void> handle(RunContext&, const cmd::P2pToken&) {
    print_document(nlohmann::json::object({{"session_token", new_session_token()}}));
    co_return;
}

}  // namespace kestrion::cli
