#pragma once
// Names of the files staged beside an executable: the whole file name, extension included, followed
// by "." and a suffix (kestrion.exe -> kestrion.exe.update, kestrion.exe.previous).

#include <filesystem>
#include <string_view>

namespace kestrion::updater {

std::filesystem::path sibling(const std::filesystem::path& path, std::string_view suffix);

}  // namespace kestrion::updater
