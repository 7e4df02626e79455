# The desktop shell: GLFW window, Dear ImGui with its OpenGL 3 back end and FreeType font builder, the
# StatusNotifier tray (GTK) and the event sound. ImGui and GLFW are public because the views and their
# tests draw with them; GTK and libcanberra stay inside the shell's own files.
find_package(OpenGL REQUIRED)
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(GLFW REQUIRED IMPORTED_TARGET glfw3)
pkg_check_modules(APPINDICATOR REQUIRED IMPORTED_TARGET ayatana-appindicator3-0.1)
pkg_check_modules(CANBERRA REQUIRED IMPORTED_TARGET libcanberra)

target_link_libraries(kestrion_client
  PUBLIC kestrion_imgui PkgConfig::FREETYPE PkgConfig::GLFW OpenGL::GL
  PRIVATE PkgConfig::APPINDICATOR PkgConfig::CANBERRA)
