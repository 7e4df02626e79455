/*
 * Derives the spellings of an argument shown to the user from its id, so that the id is the only
 * name to maintain.
 */
#include "cli/argument_definition.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace kestrion::cli {

std::string ArgumentDefinition::long_name() const {
    std::string name = "--" + id;
    std::replace(name.begin(), name.end(), '_', '-');
    return name;
}

std::string ArgumentDefinition::value_name() const {
    std::string name = id;
    // Changes ASCII letters only, whatever the locale, and keeps underscores, unlike long_name.
    std::transform(name.begin(), name.end(), name.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
    return name;
}

std::string ArgumentDefinition::display() const {
    switch (kind) {
        case ArgumentKind::Positional: return fmt::format("<{}>{}", value_name(), repeatable ? "..." : "");
        case ArgumentKind::Option: return fmt::format("{} <{}>", long_name(), value_name());
        case ArgumentKind::Flag: return long_name();
    }
    // Reached only if `kind` holds a value outside the enumeration; the switch returns for each
    // enumerator.
    return id;
}

}  // namespace kestrion::cli
