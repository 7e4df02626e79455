# The client in two parts. kestrion_core is what the command line and the workers run. kestrion_desktop
# is client/src/gui, and kestrion_desktop_libraries the libraries only it uses (toolkit, GL, tray, event
# sound, ICU, picture codecs; cmake/modules adds them). The executable carries the desktop inside itself
# as a shared object that it loads only when it opens the window (app/desktop_module.cpp), so that a
# command or worker never maps the desktop's libraries, and an update, which replaces the one file,
# replaces the desktop with it.
file(GLOB_RECURSE KESTRION_CLIENT_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/client/src/*.cpp)
list(REMOVE_ITEM KESTRION_CLIENT_SOURCES ${CMAKE_SOURCE_DIR}/client/src/main.cpp)
set(KESTRION_DESKTOP_SOURCES ${KESTRION_CLIENT_SOURCES})
list(FILTER KESTRION_DESKTOP_SOURCES INCLUDE REGEX "/client/src/gui/")
list(FILTER KESTRION_CLIENT_SOURCES EXCLUDE REGEX "/client/src/gui/")

add_library(kestrion_core STATIC ${KESTRION_CLIENT_SOURCES})
# The executable's road to the desktop reaches the module's bytes, which only the executable carries:
# kept out of the batches, so that a test linking one of their batch neighbours does not pull them in.
set_source_files_properties(${CMAKE_SOURCE_DIR}/client/src/app/startup.cpp
                            ${CMAKE_SOURCE_DIR}/client/src/app/desktop_module.cpp
                            PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
target_include_directories(kestrion_core PUBLIC ${CMAKE_SOURCE_DIR}/client/src)
# The mixer's per-sample loops run for every member every 20 ms; GCC 12 vectorises them at -O3 only.
set_source_files_properties(${CMAKE_SOURCE_DIR}/client/src/audio/voice_mixer.cpp PROPERTIES
                            SKIP_UNITY_BUILD_INCLUSION ON COMPILE_OPTIONS $<$<CONFIG:Release>:-O3>)
# Asio's awaitable header needs <utility> first with g++ 12.
target_compile_options(kestrion_core PUBLIC $<$<COMPILE_LANGUAGE:CXX>:-include utility>)
target_compile_definitions(kestrion_core PUBLIC
  BOOST_ASIO_NO_DEPRECATED BOOST_BEAST_USE_STD_STRING_VIEW)
target_link_libraries(kestrion_core
  PUBLIC kestrion_protocol Boost::headers OpenSSL::SSL OpenSSL::Crypto Threads::Threads
         PkgConfig::OPUS PkgConfig::PORTAUDIO PkgConfig::ALSA PkgConfig::JACK PkgConfig::X11 ${CMAKE_DL_LIBS}
  PRIVATE kestrion_warnings blake3)

add_library(kestrion_desktop_libraries INTERFACE)
add_library(kestrion_desktop OBJECT ${KESTRION_DESKTOP_SOURCES})
target_link_libraries(kestrion_desktop PUBLIC kestrion_core kestrion_desktop_libraries PRIVATE kestrion_warnings)

# Tests and benchmarks link the whole client, desktop included, as one static library.
add_library(kestrion_client STATIC ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
target_link_libraries(kestrion_client PUBLIC kestrion_desktop)

# The desktop module: only the desktop's own code and libraries. Everything else it calls resolves, when
# it is loaded, to the executable's copy (which exports those symbols for it), so both share one of each
# global: the network limits, the TLS context, the identity.
set(KESTRION_DESKTOP_MODULE_DIR ${CMAKE_BINARY_DIR}/desktop_module)
add_library(kestrion_desktop_module MODULE $<TARGET_OBJECTS:kestrion_desktop>)
target_link_libraries(kestrion_desktop_module PRIVATE kestrion_desktop_libraries)
set_target_properties(kestrion_desktop_module PROPERTIES
  OUTPUT_NAME kestrion_desktop PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${KESTRION_DESKTOP_MODULE_DIR})
# Its static symbol table (about a third of the file) is never mapped, but would stay in the module's
# in-memory file for the whole run; the sanitizers' reports name functions from it, so they keep it.
if(NOT KESTRION_SANITIZE)
  target_link_options(kestrion_desktop_module PRIVATE "LINKER:--strip-all")
endif()
set(KESTRION_DESKTOP_MODULE_FILE ${KESTRION_DESKTOP_MODULE_DIR}/kestrion_desktop.so)

# The module's bytes as read-only data of the executable. The assembler reads the file itself, so the
# object is made again whenever the module changes.
set(KESTRION_DESKTOP_MODULE_DATA ${CMAKE_BINARY_DIR}/generated/desktop_module_data.S)
configure_file(${CMAKE_SOURCE_DIR}/cmake/desktop_module_data.S.in ${KESTRION_DESKTOP_MODULE_DATA} @ONLY)
set_source_files_properties(${KESTRION_DESKTOP_MODULE_DATA} PROPERTIES OBJECT_DEPENDS ${KESTRION_DESKTOP_MODULE_FILE})

# The executable exports to the module only the symbols the module names (cmake/desktop_exports.sh).
set(KESTRION_DESKTOP_EXPORTS ${CMAKE_BINARY_DIR}/generated/desktop_exports.list)
add_custom_command(OUTPUT ${KESTRION_DESKTOP_EXPORTS}
  COMMAND sh ${CMAKE_SOURCE_DIR}/cmake/desktop_exports.sh ${CMAKE_NM} ${KESTRION_DESKTOP_MODULE_FILE}
          ${KESTRION_DESKTOP_EXPORTS} $<TARGET_FILE:kestrion_core> $<TARGET_FILE:kestrion_protocol> $<TARGET_FILE:blake3>
  DEPENDS kestrion_desktop_module ${KESTRION_DESKTOP_MODULE_FILE} kestrion_core kestrion_protocol blake3
          ${CMAKE_SOURCE_DIR}/cmake/desktop_exports.sh
  COMMENT "Listing the symbols the desktop module takes from the executable")
add_custom_target(kestrion_desktop_exports DEPENDS ${KESTRION_DESKTOP_EXPORTS})

add_executable(kestrion ${CMAKE_SOURCE_DIR}/client/src/main.cpp ${KESTRION_DESKTOP_MODULE_DATA})
# Whole archives: the module may call any function of the core or the protocol, used by main or not.
# (The protocol also comes in through the core's own link interface, hence the plain linker option.)
target_link_libraries(kestrion PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,kestrion_core>" kestrion_warnings)
# jack_client_open is exported so that PortAudio's call reaches the core's guard before JACK's library
# (audio/jack_client_guard.cpp).
target_link_options(kestrion PRIVATE "LINKER:--whole-archive,$<TARGET_FILE:kestrion_protocol>,--no-whole-archive"
                    "LINKER:--dynamic-list=${KESTRION_DESKTOP_EXPORTS}" "LINKER:--export-dynamic-symbol=jack_client_open")
# The compiler cache could not see the included file change, so the assembler never goes through one.
set_target_properties(kestrion PROPERTIES ASM_COMPILER_LAUNCHER "" LINK_DEPENDS ${KESTRION_DESKTOP_EXPORTS})
add_dependencies(kestrion kestrion_desktop_module kestrion_desktop_exports)
