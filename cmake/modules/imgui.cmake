# Dear ImGui compiled from Debian's source of the same version (scripts/setup fetches it into deps/imgui),
# (and its std::string helpers), with 32-bit characters, 32-bit draw indices and the FreeType font builder, which Debian's library is
# built without; with its GLFW and OpenGL 3 back ends. The settings come from one config header that every
# file including imgui.h sees, ours and ImGui's own.
set(KESTRION_IMGUI_SOURCE_DIR ${CMAKE_SOURCE_DIR}/deps/imgui CACHE PATH "Debian's Dear ImGui source")
if(NOT EXISTS ${KESTRION_IMGUI_SOURCE_DIR}/imgui.h)
  message(FATAL_ERROR "Dear ImGui's source is missing in ${KESTRION_IMGUI_SOURCE_DIR}: run scripts/setup")
endif()

find_package(OpenGL REQUIRED)
pkg_check_modules(IMGUI_FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(IMGUI_GLFW REQUIRED IMPORTED_TARGET glfw3)

add_library(kestrion_imgui STATIC
  ${KESTRION_IMGUI_SOURCE_DIR}/imgui.cpp
  ${KESTRION_IMGUI_SOURCE_DIR}/imgui_draw.cpp
  ${KESTRION_IMGUI_SOURCE_DIR}/imgui_tables.cpp
  ${KESTRION_IMGUI_SOURCE_DIR}/imgui_widgets.cpp
  ${KESTRION_IMGUI_SOURCE_DIR}/misc/freetype/imgui_freetype.cpp
  ${KESTRION_IMGUI_SOURCE_DIR}/misc/cpp/imgui_stdlib.cpp
  ${KESTRION_IMGUI_SOURCE_DIR}/backends/imgui_impl_glfw.cpp
  ${KESTRION_IMGUI_SOURCE_DIR}/backends/imgui_impl_opengl3.cpp
  ${CMAKE_SOURCE_DIR}/cmake/imgui/imgui_context.cpp)
# The source folder is a system one for the warnings: ImGui's code is not ours to keep warning-free.
target_include_directories(kestrion_imgui SYSTEM PUBLIC
  ${KESTRION_IMGUI_SOURCE_DIR} ${KESTRION_IMGUI_SOURCE_DIR}/misc/freetype ${KESTRION_IMGUI_SOURCE_DIR}/misc/cpp)
target_include_directories(kestrion_imgui PUBLIC ${CMAKE_SOURCE_DIR}/cmake/imgui)
# Its own warnings under C++20 (enum arithmetic, a memset GCC cannot bound) are not ours to fix.
target_compile_options(kestrion_imgui PRIVATE -w)
# Its own files, as they stand: not batched.
set_target_properties(kestrion_imgui PROPERTIES UNITY_BUILD OFF)
target_compile_definitions(kestrion_imgui PUBLIC IMGUI_USER_CONFIG="kestrion_imconfig.h")
target_link_libraries(kestrion_imgui PUBLIC PkgConfig::IMGUI_FREETYPE PkgConfig::IMGUI_GLFW OpenGL::GL ${CMAKE_DL_LIBS})
# The OpenGL loader of this version fills its table of 54 functions through a 53-entry array that shares
# a union with a 54-member struct: inside the union's storage, but outside the array as the bounds check
# reads it. Its source is Debian's as it stands, so the check is left out for that file alone.
if(KESTRION_SANITIZE)
  set_source_files_properties(${KESTRION_IMGUI_SOURCE_DIR}/backends/imgui_impl_opengl3.cpp
                              TARGET_DIRECTORY kestrion_imgui PROPERTIES COMPILE_OPTIONS -fno-sanitize=bounds)
endif()
