#pragma once
// The 32-byte link key both peers hold after the control handshake. It exists once: it cannot be
// copied, moving it leaves zeros behind, and it is wiped when dropped. It never prints its bytes.

#include <cstddef>
#include <ostream>
#include <string_view>

#include <fmt/format.h>

#include "protocol/core/secret_bytes.hpp"

namespace kestrion {

inline constexpr std::size_t control_key_length = 32;

class ControlKey {
public:
    explicit ControlKey(SecretArray<control_key_length> bytes) : bytes_(std::move(bytes)) {}
    ControlKey(ControlKey&&) noexcept = default;
    ControlKey& operator=(ControlKey&&) noexcept = default;
    ControlKey(const ControlKey&) = delete;
    ControlKey& operator=(const ControlKey&) = delete;

    const SecretArray<control_key_length>& bytes() const noexcept { return bytes_; }

    static constexpr std::string_view debug_text = "ControlKey([REDACTED])";
    friend std::ostream& operator<<(std::ostream& out, const ControlKey&) { return out << debug_text; }

private:
    SecretArray<control_key_length> bytes_;
};

}  // namespace kestrion

template <>
struct fmt::formatter<kestrion::ControlKey> : fmt::formatter<std::string_view> {
    template <typename Context>
    auto format(const kestrion::ControlKey&, Context& context) const {
        return fmt::formatter<std::string_view>::format(kestrion::ControlKey::debug_text, context);
    }
};
