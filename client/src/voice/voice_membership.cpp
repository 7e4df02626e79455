// The membership tick. Server requests happen here only, never per audio frame: the renewal, then the
// key exchange of VoiceKeyKeeper, then the media session once the key is there.

#include <fmt/format.h>

#include "api/voice_endpoints.hpp"
#include "protocol/core/error.hpp"
#include "voice/voice_call_state.hpp"

namespace kestrion::voice {

namespace asio = boost::asio;

std::string chain_text(const std::exception& error) {
    return fmt::format("{}", fmt::join(error_chain(error), ": "));
}

asio::awaitable<void> membership_tick(VoiceCall& call) {
    const VoiceCallInputs& in = call.inputs;
    co_await api::join_voice(call.http, in.identity, in.base_url, in.channel_id);
    co_await call.keeper->tick([&call](std::size_t members) {
        progress(fmt::format("[voice] participant set changed: {} active", members));
        call.media.reset();
        report_stage(call, audio::VoiceCallStage::connecting);
    });
    if (call.media) co_return;
    if (call.keeper->key()) {
        call.media = std::make_unique<audio::VoiceMediaSession>(in.identity.public_key(), *call.keeper->key());
        progress("[voice] end-to-end media key ready");
        report_stage(call, audio::VoiceCallStage::connected);
    } else {
        report_stage(call, call.keeper->waiting_for_distributor() ? audio::VoiceCallStage::waiting_for_keys
                                                                  : audio::VoiceCallStage::connecting);
    }
}

}  // namespace kestrion::voice
