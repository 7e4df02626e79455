# The ThreadSanitizer build (scripts/test --thread-sanitize, in build-tsan): -O1 with line tables, which
# ThreadSanitizer's runtime cost asks for more than the others'. Every report names the race's two
# stacks; none ends the run early, so one run shows them all, and a test that made one fails at its exit.
foreach(language C CXX)
  set(CMAKE_${language}_FLAGS_RELWITHDEBINFO "-O1 -g1 -DNDEBUG")
endforeach()
add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
add_link_options(-fsanitize=thread)

# scripts/test hands this file to every test through TSAN_OPTIONS; the kestrion binary carries a copy.
set(KESTRION_TSAN_SUPPRESSIONS ${CMAKE_CURRENT_LIST_DIR}/tsan_suppressions.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${KESTRION_TSAN_SUPPRESSIONS})

function(kestrion_embed_tsan_suppressions)
  file(READ ${KESTRION_TSAN_SUPPRESSIONS} KESTRION_TSAN_SUPPRESSION_TEXT)
  set(generated ${CMAKE_BINARY_DIR}/generated/tsan_defaults.cpp)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/tsan_defaults.cpp.in ${generated} @ONLY)
  target_sources(kestrion PRIVATE ${generated})
endfunction()
# The kestrion target is made later in the top folder.
cmake_language(DEFER CALL kestrion_embed_tsan_suppressions)
