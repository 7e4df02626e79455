# Attachment pictures are decoded with each format's own library from Debian: libpng, libjpeg-turbo,
# giflib (which ships no pkg-config file) and libwebp with its demuxer for animations.
pkg_check_modules(PICTURE_LIBRARIES REQUIRED IMPORTED_TARGET libpng libjpeg libwebp libwebpdemux)
find_library(KESTRION_GIF_LIBRARY NAMES gif REQUIRED)
find_path(KESTRION_GIF_INCLUDE_DIR gif_lib.h REQUIRED)

set(KESTRION_PICTURE_SOURCES
  ${CMAKE_SOURCE_DIR}/client/src/gui/desktop/picture/picture.cpp
  ${CMAKE_SOURCE_DIR}/client/src/gui/desktop/picture/png_picture.cpp
  ${CMAKE_SOURCE_DIR}/client/src/gui/desktop/picture/jpeg_picture.cpp
  ${CMAKE_SOURCE_DIR}/client/src/gui/desktop/picture/gif_picture.cpp
  ${CMAKE_SOURCE_DIR}/client/src/gui/desktop/picture/webp_picture.cpp)

function(kestrion_link_picture_libraries target)
  target_include_directories(${target} PRIVATE ${KESTRION_GIF_INCLUDE_DIR})
  target_link_libraries(${target} PRIVATE PkgConfig::PICTURE_LIBRARIES ${KESTRION_GIF_LIBRARY})
endfunction()
# Only the desktop decodes pictures: the codecs are libraries of its module.
target_include_directories(kestrion_desktop PRIVATE ${KESTRION_GIF_INCLUDE_DIR})
target_link_libraries(kestrion_desktop_libraries INTERFACE PkgConfig::PICTURE_LIBRARIES ${KESTRION_GIF_LIBRARY})

# The fuzz build's parser library is a list of its own; the picture front joins it there.
if(TARGET kestrion_fuzz_client_parsers)
  target_sources(kestrion_fuzz_client_parsers PRIVATE ${KESTRION_PICTURE_SOURCES})
  kestrion_link_picture_libraries(kestrion_fuzz_client_parsers)
endif()
