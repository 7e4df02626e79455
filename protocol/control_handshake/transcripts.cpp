/*
 * Packs handshake fields into fixed-size byte arrays by chaining put calls on a writer that copies
 * each field behind the last. The fields after the label have fixed widths and a fixed order, so
 * no separators or length prefixes are needed. Changing the order or a width changes the bytes
 * that get signed.
 */
#include "protocol/control_handshake/transcripts.hpp"

#include <algorithm>
#include <span>

namespace kestrion::control_handshake {
namespace {

template <std::size_t N>
class TranscriptWriter {
public:
    // Copies without a bounds check: the puts of one chain must add up to N. Fewer bytes would
    // leave trailing zeros in the result.
    TranscriptWriter& put(std::span<const std::uint8_t> bytes) {
        std::copy(bytes.begin(), bytes.end(), out_.begin() + static_cast<std::ptrdiff_t>(used_));
        used_ += bytes.size();
        return *this;
    }
    TranscriptWriter& put(std::string_view text) {
        return put(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    }
    std::array<std::uint8_t, N> done() const { return out_; }

private:
    std::array<std::uint8_t, N> out_{};
    std::size_t used_ = 0;
};

// Ties the chains below to the declared lengths: 25 label bytes + 16 + 32 + 32 = 105, and 26 + 16
// + 128 = 170. Editing a label to another length stops the build here.
static_assert(offer_label.size() + 16 + 32 + 32 == offer_transcript_length);
static_assert(answer_label.size() + 16 + 4 * 32 == answer_transcript_length);

}  // namespace

OfferTranscript offer_transcript(const Uuid& request_id, const Key32& initiator_identity,
                                 const Key32& offer_ephemeral_key) {
    return TranscriptWriter<offer_transcript_length>()
        .put(offer_label)
        .put(request_id.bytes)
        .put(initiator_identity)
        .put(offer_ephemeral_key)
        .done();
}

AnswerTranscript answer_transcript(const Uuid& request_id, const Key32& initiator_identity,
                                   const Key32& offer_ephemeral_key, const Key32& responder_identity,
                                   const Key32& answer_ephemeral_key) {
    return TranscriptWriter<answer_transcript_length>()
        .put(answer_label)
        .put(request_id.bytes)
        .put(initiator_identity)
        .put(offer_ephemeral_key)
        .put(responder_identity)
        .put(answer_ephemeral_key)
        .done();
}

}  // namespace kestrion::control_handshake
