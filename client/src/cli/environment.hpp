#pragma once
// Where environment fallbacks come from: the process environment, or a table in tests.

#include <functional>
#include <optional>
#include <string>

namespace kestrion::cli {

using Environment = std::function<std::optional<std::string>(const std::string& name)>;

// The process environment.
std::optional<std::string> process_environment(const std::string& name);

}  // namespace kestrion::cli
