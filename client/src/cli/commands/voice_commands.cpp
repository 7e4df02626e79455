#include "cli/commands/voice_commands.hpp"

#include "cli/print_document.hpp"
#include "voice/voice_call.hpp"

namespace kestrion::cli {

boost::asio::awaitable<void> handle(RunContext& context, const cmd::VoiceCall& command) {
    voice::VoiceCallInputs inputs{context.http,       context.identity,     context.base_url,
                                  command.server_id,  command.channel_id,   command.microphone,
                                  command.output,     command.activation_threshold,
                                  command.noise_suppression, command.control_file, nullptr};
    print_document(co_await voice::voice_call(std::move(inputs)));
}

}  // namespace kestrion::cli
