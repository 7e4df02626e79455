# kestrion_protocol: records, their JSON form and the cryptographic protocols. No I/O.
file(GLOB_RECURSE KESTRION_PROTOCOL_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/protocol/*.cpp)
add_library(kestrion_protocol STATIC ${KESTRION_PROTOCOL_SOURCES})
target_include_directories(kestrion_protocol PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
target_link_libraries(kestrion_protocol
  PUBLIC nlohmann_json::nlohmann_json fmt::fmt PkgConfig::SODIUM
  PRIVATE blake3 kestrion_warnings)
