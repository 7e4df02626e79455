# Every test executable carries the whole client; mold links one in a fraction of GNU ld's time.
# Without it (not installed) the compiler's own linker is used.
find_program(KESTRION_MOLD_PROGRAM mold)
if(KESTRION_MOLD_PROGRAM)
  add_link_options(-fuse-ld=mold)
endif()
