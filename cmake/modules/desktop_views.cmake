# The desktop views: Dear ImGui for drawing (the shell links its back ends), ICU for the full Unicode
# case mapping and white-space rules of names and messages, and for the likeness of names (its spoof
# checker's skeletons); the command line needs neither.
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
target_link_libraries(kestrion_desktop_libraries INTERFACE kestrion_imgui PkgConfig::ICU)
