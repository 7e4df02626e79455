/*
 * Builds the name by plain text appending, since replace_extension would drop an existing
 * extension.
 */
#include "updater/sibling.hpp"

#include <string>

namespace kestrion::updater {

std::filesystem::path sibling(const std::filesystem::path& path, std::string_view suffix) {
    std::string text = path.string();
    text.push_back('.');
    text.append(suffix);
    return text;
}

}  // namespace kestrion::updater
