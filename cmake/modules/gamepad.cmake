# The virtual game-pad client library that the host's injector loads at run time (KESTRION_GAMEPAD_LIBRARY),
# built beside the kestrion binary, which finds it there through its run path.
add_library(kestrion_vigem SHARED ${CMAKE_SOURCE_DIR}/client/gamepad_uinput/uinput_pads.cpp)
set_target_properties(kestrion_vigem PROPERTIES
  OUTPUT_NAME kestrion_vigem
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
  CXX_VISIBILITY_PRESET hidden)
target_link_libraries(kestrion_vigem PRIVATE kestrion_warnings)
add_dependencies(kestrion kestrion_vigem)
set_property(TARGET kestrion APPEND PROPERTY BUILD_RPATH "$ORIGIN")

# A stand-in with the same nine functions for the injector's tests: it logs calls and fails on request.
if(KESTRION_BUILD_TESTS AND KESTRION_BUILD_TEST_PROGRAMS)
  add_library(kestrion_pad_stand_in SHARED
              ${CMAKE_SOURCE_DIR}/tests/unit/remote_control/pad_stand_in/stand_in_pad_library.c)
  function(kestrion_wire_pad_stand_in)
    if(TARGET unit_remote_control)
      add_dependencies(unit_remote_control kestrion_pad_stand_in)
      target_compile_definitions(unit_remote_control PRIVATE
        KESTRION_PAD_STAND_IN="$<TARGET_FILE:kestrion_pad_stand_in>")
    endif()
  endfunction()
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL kestrion_wire_pad_stand_in)
endif()
