# The desktop shell: GLFW window, Dear ImGui with its OpenGL 3 back end and FreeType font builder,
# fontconfig for the faces of scripts the desktop's own fonts lack, the StatusNotifier tray (GTK, opened
# at run time) and the event sound: libraries of the desktop module only (cmake/client.cmake). ALSA, the
# executable's too, takes the event sound's own messages (canberra_sound.cpp).
find_package(OpenGL REQUIRED)
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
pkg_check_modules(GLFW REQUIRED IMPORTED_TARGET glfw3)
pkg_check_modules(APPINDICATOR REQUIRED ayatana-appindicator3-0.1)
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
pkg_check_modules(CANBERRA REQUIRED IMPORTED_TARGET libcanberra)

target_link_libraries(kestrion_desktop_libraries
  INTERFACE kestrion_imgui PkgConfig::FREETYPE PkgConfig::FONTCONFIG PkgConfig::GLFW OpenGL::GL
            PkgConfig::GIO PkgConfig::CANBERRA PkgConfig::ALSA)
# The tray opens GTK and the indicator library itself, once a tray is to be shown (see
# status_notifier_tray.cpp): their headers only, no link.
target_include_directories(kestrion_desktop SYSTEM PRIVATE ${APPINDICATOR_INCLUDE_DIRS})
target_compile_options(kestrion_desktop PRIVATE ${APPINDICATOR_CFLAGS_OTHER})
