#pragma once
// The box a page or the quick switcher shows in place of an empty list.

#include <string_view>

namespace kestrion::gui {

struct ViewServices;

void empty_state(std::string_view title, std::string_view hint, ViewServices& services);

}  // namespace kestrion::gui
