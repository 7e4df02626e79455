// The handshake offer and answer as they arrive in datagrams. Must never crash, leak or throw anything
// but a refusal; a message that reads must write back equal; an offer changed in any field must never
// be accepted.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_check.hpp"
#include "fuzz/link_keys.hpp"
#include "protocol/control_handshake/control_handshake.hpp"

namespace {

using namespace kestrion;
using namespace kestrion::control_handshake;

const Offer& genuine_offer() {
    static const Offer offer = create_offer(fuzz::initiator_identity(), fuzz::link_request_id()).offer;
    return offer;
}

template <typename Message>
std::optional<Message> read_back_equal(std::string_view text) {
    std::optional<Message> message;
    fuzz::refusals_allowed([&] {
        message = json::from_json_text<Message>(text);
        const auto again = json::from_json_text<Message>(json::to_compact_json(*message));
        fuzz::check(again == *message, "an accepted message reads back equal");
    });
    return message;
}

void receive_offer(std::string_view text) {
    const auto offer = read_back_equal<Offer>(text);
    if (!offer) {
        return;
    }
    const auto accepted = accept_offer(fuzz::responder_identity(), fuzz::link_request_id(),
                                       fuzz::initiator_identity().public_key(), *offer);
    if (accepted) {
        fuzz::check(*offer == genuine_offer(), "only the genuine offer is accepted");
    }
}

void receive_answer(std::string_view text) {
    const auto answer = read_back_equal<Answer>(text);
    if (!answer) {
        return;
    }
    // A fresh offer each time: no input can know its key, so no answer may finish it.
    auto created = create_offer(fuzz::initiator_identity(), fuzz::link_request_id());
    const auto finished = finish_offer(std::move(created.pending), fuzz::responder_identity().public_key(), *answer);
    fuzz::check(!finished, "an answer made without the offer never finishes it");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const auto rest = fuzz::text_of(data + 1, size - 1);
    switch (data[0] % 3) {
        case 0: receive_offer(rest); break;
        case 1: receive_answer(rest); break;
        default: {
            std::string text = json::to_compact_json(genuine_offer());
            for (std::size_t i = 0; i < rest.size() && i < text.size(); ++i) {
                text[i] = static_cast<char>(text[i] ^ rest[i]);
            }
            receive_offer(text);
        }
    }
    return 0;
}
