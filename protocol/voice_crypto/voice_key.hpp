#pragma once
// The symmetric media key that every member of a voice channel shares for one key epoch. Copies are
// cheap and each copy wipes its bytes when dropped; the bytes are never printed.

#include <array>
#include <cstdint>
#include <iosfwd>
#include <span>

#include <fmt/format.h>

#include "protocol/core/secret_bytes.hpp"
#include "protocol/voice_crypto/random_source.hpp"

namespace kestrion {

inline constexpr std::size_t voice_key_length = 32;
inline constexpr std::size_t voice_key_id_length = 16;
using VoiceKeyId = std::array<std::uint8_t, voice_key_id_length>;

class VoiceKey {
public:
    static VoiceKey generate(const RandomSource& random = system_random);

    // The first 16 bytes of SHA-256 of the key: names a key (in tests, in comparisons) without showing it.
    VoiceKeyId id() const;
    std::span<const std::uint8_t, voice_key_length> bytes() const noexcept { return bytes_.span(); }

private:
    // A key exists only when generated or opened from an envelope.
    explicit VoiceKey(std::span<const std::uint8_t, voice_key_length> bytes) : bytes_(bytes) {}
    friend class VoiceKeyOpener;

    SecretArray<voice_key_length> bytes_;
};

// "VoiceKey([REDACTED])": keeps keys out of logs and test failure messages.
std::ostream& operator<<(std::ostream& stream, const VoiceKey& key);

}  // namespace kestrion

template <>
struct fmt::formatter<kestrion::VoiceKey> : fmt::formatter<fmt::string_view> {
    template <typename Context>
    auto format(const kestrion::VoiceKey&, Context& context) const {
        return fmt::formatter<fmt::string_view>::format("VoiceKey([REDACTED])", context);
    }
};
