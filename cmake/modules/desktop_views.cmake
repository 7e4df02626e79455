# The desktop views: ICU for the full Unicode case mapping and white-space rules of names and messages.
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc)
target_link_libraries(kestrion_client PUBLIC PkgConfig::ICU)
