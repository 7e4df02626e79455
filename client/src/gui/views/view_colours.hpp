#pragma once
// The colours that carry a meaning in the views (all opaque).

#include <cstdint>

namespace kestrion::gui {

struct Rgb {
    std::uint8_t red = 0, green = 0, blue = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

namespace colour {
inline constexpr Rgb accent{101, 118, 255};
inline constexpr Rgb muted_text{174, 180, 194};
inline constexpr Rgb positive{144, 238, 144};
inline constexpr Rgb status_text{255, 255, 224};
inline constexpr Rgb warning{255, 128, 128};
inline constexpr Rgb connected{59, 203, 141};
inline constexpr Rgb sharing_banner{26, 87, 62};
inline constexpr Rgb box_fill{24, 27, 34};
inline constexpr Rgb box_border{42, 46, 58};
inline constexpr Rgb avatar_fill{44, 50, 72};
inline constexpr Rgb white{255, 255, 255};
inline constexpr Rgb text{242, 243, 245};   // the theme's text colour
}  // namespace colour

}  // namespace kestrion::gui
