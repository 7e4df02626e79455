# Benchmarks: bench/*.cpp each become bench_<name>; scripts/bench builds the `benchmarks` target and runs
# them. They print figures only, and stay out of the default build so that setup and the tests do not
# compile them; CI builds them apart and runs each briefly (scripts/bench --smoke).
add_custom_target(benchmarks)

# The yardstick of bench/desktop_window.py: a window of the desktop's toolkit and fonts, nothing else.
add_executable(minimal_window EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/minimal_window/minimal_window.cpp
               ${CMAKE_SOURCE_DIR}/client/src/gui/shell/font_texture.cpp
               ${CMAKE_SOURCE_DIR}/client/src/gui/shell/fonts.cpp
               ${CMAKE_SOURCE_DIR}/client/src/gui/text/font_face.cpp
               ${CMAKE_SOURCE_DIR}/client/src/gui/text/font_fallback.cpp
               ${CMAKE_SOURCE_DIR}/client/src/gui/text/font_files.cpp
               ${CMAKE_SOURCE_DIR}/client/src/gui/text/glyph_demand.cpp
               ${CMAKE_SOURCE_DIR}/client/src/gui/text/presentation_slots.cpp)
# The fonts' headers reach the protocol's (its ids), header-only here: the yardstick links none of its libraries.
target_include_directories(minimal_window PRIVATE ${CMAKE_SOURCE_DIR}/client/src ${CMAKE_SOURCE_DIR})
target_link_libraries(minimal_window PRIVATE kestrion_imgui PkgConfig::FREETYPE PkgConfig::FONTCONFIG PkgConfig::GLFW OpenGL::GL
                      PkgConfig::ICU kestrion_warnings)
add_dependencies(benchmarks minimal_window)

# Preloaded into the desktop by bench/desktop_window_frames.py, bench/desktop_atlas_swap.py and
# bench/desktop_glyph_stream.py: counts the frames the real window shows, and times them.
add_library(frame_clock MODULE EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/frame_clock/frame_clock.cpp)
target_link_libraries(frame_clock PRIVATE ${CMAKE_DL_LIBS} kestrion_warnings)
add_dependencies(benchmarks frame_clock)

find_package(benchmark QUIET)
if(NOT benchmark_FOUND)
  message(STATUS "Google Benchmark not found: benchmarks are not built")
  return()
endif()
# These run real calls against the test server or use the desktop fakes, so they need the tests' fixtures.
set(KESTRION_BENCH_WITH_TEST_SERVER voice_e2e_latency views_frame desktop_sync desktop_frame
    desktop_send_past_pages)
file(GLOB KESTRION_BENCH_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/*.cpp)
foreach(source IN LISTS KESTRION_BENCH_SOURCES)
  get_filename_component(name ${source} NAME_WE)
  if(name IN_LIST KESTRION_BENCH_WITH_TEST_SERVER AND NOT TARGET kestrion_test_support)
    continue()
  endif()
  add_executable(bench_${name} EXCLUDE_FROM_ALL ${source})
  add_dependencies(benchmarks bench_${name})
  target_link_libraries(bench_${name} PRIVATE kestrion_client benchmark::benchmark kestrion_warnings)
  if(name IN_LIST KESTRION_BENCH_WITH_TEST_SERVER)
    target_link_libraries(bench_${name} PRIVATE kestrion_test_support)
  endif()
endforeach()
