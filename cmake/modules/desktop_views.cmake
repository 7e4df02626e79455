# The desktop views: Dear ImGui for drawing (the shell links its back ends), ICU for the full Unicode
# case mapping and white-space rules of names and messages.
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc)
target_link_libraries(kestrion_client PUBLIC kestrion_imgui PkgConfig::ICU)
