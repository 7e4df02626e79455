# The desktop shell: GLFW window, Dear ImGui with its OpenGL 3 back end and FreeType font builder, the
# StatusNotifier tray (GTK) and the event sound: libraries of the desktop module only (cmake/client.cmake).
find_package(OpenGL REQUIRED)
pkg_check_modules(IMGUI REQUIRED IMPORTED_TARGET imgui)
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(GLFW REQUIRED IMPORTED_TARGET glfw3)
pkg_check_modules(APPINDICATOR REQUIRED IMPORTED_TARGET ayatana-appindicator3-0.1)
pkg_check_modules(CANBERRA REQUIRED IMPORTED_TARGET libcanberra)

target_link_libraries(kestrion_desktop_libraries
  INTERFACE PkgConfig::IMGUI PkgConfig::FREETYPE PkgConfig::GLFW OpenGL::GL
            PkgConfig::APPINDICATOR PkgConfig::CANBERRA)
