# libFuzzer targets, one per parser of outside input: fuzz/<name>.cpp -> executable fuzz_<name>.
# Built only with clang and -DKESTRION_FUZZ=ON, best together with -DKESTRION_SANITIZE=ON; scripts/fuzz
# configures such a build folder (build-fuzz) and runs them.
option(KESTRION_FUZZ "Build the libFuzzer targets (clang only)" OFF)

if(KESTRION_FUZZ AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # Coverage for the code under test; the fuzzer's own main comes in at link time.
  target_compile_options(kestrion_protocol PRIVATE -fsanitize=fuzzer-no-link)

  # The client's parsers of datagrams and files, without the rest of the client (and its Beast code).
  set(KESTRION_FUZZ_CLIENT_SOURCES
    client/src/api/ed25519_point.cpp client/src/api/public_key.cpp client/src/api/signal_payload.cpp
    client/src/api/utf8.cpp client/src/audio/control_file_grammar.cpp client/src/audio/voice_controls.cpp
    client/src/cli/args.cpp
    client/src/cli/argument_definition.cpp client/src/cli/environment.cpp client/src/cli/help_text.cpp
    client/src/cli/subcommand_parser.cpp client/src/cli/subcommand_table.cpp client/src/cli/utf8_text.cpp
    client/src/cli/value_types.cpp client/src/cli/definitions/local_and_direct_link.cpp
    client/src/cli/definitions/remote_access_dms_and_signals.cpp client/src/cli/definitions/servers_and_messages.cpp
    client/src/cli/definitions/voice_and_screen.cpp client/src/direct/p2p_packet.cpp
    client/src/direct/p2p_token.cpp client/src/direct/socket_address.cpp client/src/direct/stun_message.cpp
    client/src/updater/version.cpp)
  list(TRANSFORM KESTRION_FUZZ_CLIENT_SOURCES PREPEND ${CMAKE_SOURCE_DIR}/)
  add_library(kestrion_fuzz_client_parsers STATIC ${KESTRION_FUZZ_CLIENT_SOURCES})
  target_include_directories(kestrion_fuzz_client_parsers PUBLIC ${CMAKE_SOURCE_DIR}/client/src)
  target_compile_options(kestrion_fuzz_client_parsers PRIVATE -fsanitize=fuzzer-no-link)
  target_link_libraries(kestrion_fuzz_client_parsers
    PUBLIC kestrion_protocol Boost::headers OpenSSL::Crypto PRIVATE kestrion_warnings)

  file(GLOB KESTRION_FUZZ_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/*.cpp)
  foreach(source IN LISTS KESTRION_FUZZ_SOURCES)
    get_filename_component(name ${source} NAME_WE)
    add_executable(fuzz_${name} ${source})
    target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(fuzz_${name} PRIVATE kestrion_fuzz_client_parsers kestrion_warnings)
    list(APPEND KESTRION_FUZZ_TARGETS fuzz_${name})
  endforeach()
  add_custom_target(fuzz_targets DEPENDS ${KESTRION_FUZZ_TARGETS})
endif()
