# Warnings for our own code only; third-party sources get none of these.
add_library(kestrion_warnings INTERFACE)
target_compile_options(kestrion_warnings INTERFACE
  $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wpedantic -Wshadow=local -Wnon-virtual-dtor>)
