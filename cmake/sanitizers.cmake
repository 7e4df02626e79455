# Sanitized builds (tests and fuzzers) are for finding faults, not for speed. The checks that
# UndefinedBehaviorSanitizer inserts keep GCC 12's -O1 optimiser busy about three times as long as the
# plain build's -O2 on the same file (a batch of the core: 118 s against 40 s); -Og, which leaves out
# the passes that rework the checked code, compiles the same batches in about 30% less time, runs the
# tests close to -O1, and keeps every report's file and line (line tables only). AddressSanitizer's
# checks stay in every load and store; it finds the overruns that UBSan's object-size check would.
foreach(language C CXX)
  set(CMAKE_${language}_FLAGS_RELWITHDEBINFO "-Og -g1 -DNDEBUG")
endforeach()
add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
add_link_options(-fsanitize=address,undefined)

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
