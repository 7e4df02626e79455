# Warnings for our own code only; third-party sources get none of these.
add_library(kestrion_warnings INTERFACE)
target_compile_options(kestrion_warnings INTERFACE
  $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wpedantic -Wnon-virtual-dtor>
  # Clang knows only the plain -Wshadow, which would also flag every constructor argument named after its member.
  $<$<AND:$<COMPILE_LANGUAGE:CXX>,$<CXX_COMPILER_ID:GNU>>:-Wshadow=local>)
# GCC 12 reports impossible overlaps inside libstdc++'s own std::string insert ("literal" + string) at -O2
# (GCC bug 105651, fixed in 13); nothing in our code can silence it short of avoiding operator+.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(kestrion_warnings INTERFACE $<$<COMPILE_LANGUAGE:CXX>:-Wno-restrict>)
endif()
# GCC warns of every member a designated initializer leaves out, though C++20 gives each of them its
# default (its default member initializer, or an empty one): naming only what is set is what the form is
# for. Clang warns only of positional initializers that stop short, the omissions the warning is for, and
# keeps it.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(kestrion_warnings INTERFACE $<$<COMPILE_LANGUAGE:CXX>:-Wno-missing-field-initializers>)
endif()
# GCC takes a batched file (cmake/unity_build.cmake) for a header, and so warns about every coroutine
# frame that holds a type of the file's anonymous namespace; compiled alone the same file gives none.
if(KESTRION_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(kestrion_warnings INTERFACE $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
endif()
