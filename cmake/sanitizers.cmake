# Sanitized builds (tests and fuzzers) are for finding faults, not for speed: -O1 with line tables only
# is what the sanitizers' own guides advise, keeps every report's file and line, and compiles in about a
# third of the time of -O2 with full debug information.
foreach(language C CXX)
  set(CMAKE_${language}_FLAGS_RELWITHDEBINFO "-O1 -g1 -DNDEBUG")
endforeach()
add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
add_link_options(-fsanitize=address,undefined)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # With the sanitizers GCC no longer pairs Asio's coroutine-frame operator new with its sized delete and
  # reports a mismatch that the plain build does not; ASan itself checks every real new/delete pairing.
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-mismatched-new-delete>)
endif()

# scripts/test hands this file to every test through LSAN_OPTIONS; the kestrion binary carries a copy.
set(KESTRION_LSAN_SUPPRESSIONS ${CMAKE_CURRENT_LIST_DIR}/lsan_suppressions.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${KESTRION_LSAN_SUPPRESSIONS})

function(kestrion_embed_lsan_suppressions)
  file(READ ${KESTRION_LSAN_SUPPRESSIONS} KESTRION_LSAN_SUPPRESSION_TEXT)
  set(generated ${CMAKE_BINARY_DIR}/generated/sanitizer_defaults.cpp)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/sanitizer_defaults.cpp.in ${generated} @ONLY)
  target_sources(kestrion PRIVATE ${generated})
endfunction()
# The kestrion target is made later in the top folder.
cmake_language(DEFER CALL kestrion_embed_lsan_suppressions)
