/*
 * Copies the parsed voice-call arguments and the shared connection data into one input object and
 * runs the call from it.
 */
#include "cli/commands/voice_commands.hpp"

#include "cli/print_document.hpp"
#include "voice/voice_call.hpp"

namespace kestrion::cli {

boost::asio::awaitable<void> handle(RunContext& context, const cmd::VoiceCall& command) {
    // A named object on purpose: g++ 12 can destroy an aggregate temporary twice when it is built
    // inside a co_await expression and passed by value.
    voice::VoiceCallInputs inputs{.http = context.http,
                                  .identity = context.identity,
                                  .base_url = context.base_url,
                                  .server_id = command.server_id,
                                  .channel_id = command.channel_id,
                                  .microphone = command.microphone,
                                  .output = command.output,
                                  .activation_threshold = command.activation_threshold,
                                  .noise_suppression = command.noise_suppression,
                                  .control_file = command.control_file,
                                  .status_file = command.status_file,
                                  .audio_host = nullptr};
    // The document appears only once the call has ended; a call that ends by an exception prints
    // none.
    print_document(co_await voice::voice_call(std::move(inputs)));
}

}  // namespace kestrion::cli
