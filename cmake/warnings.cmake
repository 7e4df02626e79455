# Warnings for our own code only; third-party sources get none of these.
add_library(kestrion_warnings INTERFACE)
target_compile_options(kestrion_warnings INTERFACE
  $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wpedantic -Wnon-virtual-dtor>
  # Clang knows only the plain -Wshadow, which would also flag every constructor argument named after its member.
  $<$<AND:$<COMPILE_LANGUAGE:CXX>,$<CXX_COMPILER_ID:GNU>>:-Wshadow=local>)
