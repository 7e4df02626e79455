# The client: everything but main() lives in kestrion_client so tests can link it.
file(GLOB_RECURSE KESTRION_CLIENT_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/client/src/*.cpp)
list(REMOVE_ITEM KESTRION_CLIENT_SOURCES ${CMAKE_SOURCE_DIR}/client/src/main.cpp)
add_library(kestrion_client STATIC ${KESTRION_CLIENT_SOURCES})
target_include_directories(kestrion_client PUBLIC ${CMAKE_SOURCE_DIR}/client/src)
# Asio's awaitable header needs <utility> first with g++ 12.
target_compile_options(kestrion_client PUBLIC $<$<COMPILE_LANGUAGE:CXX>:-include utility>)
target_compile_definitions(kestrion_client PUBLIC
  BOOST_ASIO_NO_DEPRECATED BOOST_BEAST_USE_STD_STRING_VIEW)
target_link_libraries(kestrion_client
  PUBLIC kestrion_protocol Boost::headers OpenSSL::SSL OpenSSL::Crypto Threads::Threads
         PkgConfig::OPUS PkgConfig::PORTAUDIO PkgConfig::ALSA PkgConfig::JACK PkgConfig::X11 ${CMAKE_DL_LIBS}
  PRIVATE kestrion_warnings blake3)

add_executable(kestrion ${CMAKE_SOURCE_DIR}/client/src/main.cpp)
target_link_libraries(kestrion PRIVATE kestrion_client kestrion_warnings)
