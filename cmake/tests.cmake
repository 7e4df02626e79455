# Test suites are found by folder so that each module adds its own without touching this file:
#   tests/unit/<group>/*.cpp         -> executable unit_<group>         (label unit)
#   tests/integration/<group>/*.cpp  -> executable integration_<group>  (label integration)
#   tests/**/test_*.py               -> one CTest test per script       (label python; tests/suite: suite)
# tests/support/*.cpp is a small library every C++ test links.
find_package(GTest REQUIRED)
include(GoogleTest)

set(KESTRION_TEST_PYTHON /usr/bin/python3 CACHE FILEPATH "Python with Debian's test modules")
set(KESTRION_TEST_RELEASE_MANIFEST_URL "http://127.0.0.1:9/releases/latest/download/update-manifest.json")

# Preloaded by the voice roads into a JACK client, to leave JACK's database locked as a killed process does.
add_library(stale_jack_lock MODULE ${CMAKE_SOURCE_DIR}/tests/support/preload/stale_jack_lock.cpp)
target_link_libraries(stale_jack_lock PRIVATE ${CMAKE_DL_LIBS} kestrion_warnings)

set(KESTRION_TEST_ENVIRONMENT
  "KESTRION_BIN=$<TARGET_FILE:kestrion>"
  "KESTRION_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
  "KESTRION_BUILD_DIR=${CMAKE_BINARY_DIR}"
  "KESTRION_TEST_PYTHON=${KESTRION_TEST_PYTHON}"
  "KESTRION_TEST_SERVER=${CMAKE_SOURCE_DIR}/tests/server/kestrion_test_server.py"
  "KESTRION_STALE_JACK_LOCK=$<TARGET_FILE:stale_jack_lock>"
  # The update check of every run under test goes to the discard port on loopback, never to the build's host.
  "KESTRION_RELEASE_MANIFEST_URL=${KESTRION_TEST_RELEASE_MANIFEST_URL}"
  # and the desktop's STUN server is the discard port on loopback too.
  "KESTRION_STUN_SERVER=127.0.0.1:9"
  "PYTHONDONTWRITEBYTECODE=1")

# The tests' own code (GoogleTest's macros and fixtures, most of every test file's compile time) is
# compiled at -O1 in a release build: it waits on the code under test, which keeps the build's -O2, and
# compiles in about a fifth less time.
function(kestrion_test_code_optimisation target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:Release>:-O1>)
endfunction()

file(GLOB KESTRION_TEST_SUPPORT_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/support/*.cpp)
add_library(kestrion_test_support STATIC ${KESTRION_TEST_SUPPORT_SOURCES}
            ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
target_include_directories(kestrion_test_support PUBLIC ${CMAKE_SOURCE_DIR}/tests)
kestrion_test_code_optimisation(kestrion_test_support)
target_link_libraries(kestrion_test_support PUBLIC kestrion_client GTest::gtest GTest::gmock
                      PRIVATE kestrion_warnings)
target_compile_definitions(kestrion_test_support PUBLIC
  KESTRION_TEST_PYTHON_PATH="${KESTRION_TEST_PYTHON}"
  KESTRION_SOURCE_DIR_PATH="${CMAKE_SOURCE_DIR}")

function(kestrion_add_test_suites kind)
  file(GLOB groups LIST_DIRECTORIES true ${CMAKE_SOURCE_DIR}/tests/${kind}/*)
  foreach(group_dir IN LISTS groups)
    if(NOT IS_DIRECTORY ${group_dir})
      continue()
    endif()
    get_filename_component(group ${group_dir} NAME)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${group_dir}/*.cpp)
    if(NOT sources)
      continue()
    endif()
    set(target ${kind}_${group})
    add_executable(${target} ${sources})
    kestrion_test_code_optimisation(${target})
    target_link_libraries(${target} PRIVATE kestrion_test_support GTest::gtest_main kestrion_warnings)
    add_dependencies(${target} kestrion)
    # A table case is named by its name generator (or its index), never by its printed value: a value
    # of a few hundred bytes would widen every result line to its length.
    gtest_discover_tests(${target}
      DISCOVERY_MODE PRE_TEST
      NO_PRETTY_VALUES
      TEST_PREFIX "${target}."
      PROPERTIES LABELS ${kind} ENVIRONMENT "${KESTRION_TEST_ENVIRONMENT}" TIMEOUT 300)
  endforeach()
endfunction()

if(KESTRION_BUILD_TEST_PROGRAMS)
  kestrion_add_test_suites(unit)
  kestrion_add_test_suites(integration)
endif()

file(GLOB_RECURSE KESTRION_PYTHON_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/test_*.py)
foreach(script IN LISTS KESTRION_PYTHON_TESTS)
  file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR}/tests ${script})
  string(REGEX REPLACE "\\.py$" "" name ${relative})
  string(REPLACE "/" "." name ${name})
  add_test(NAME python.${name} COMMAND ${KESTRION_TEST_PYTHON} ${script}
           WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
  # The checks of the suite itself run no program of ours: they go with the C++ tests too, which are
  # what they check.
  set(label python)
  if(relative MATCHES "^suite/")
    set(label suite)
  endif()
  # The bound only ends a hung script: a desktop road of the sanitized build, sharing two cores with
  # other tests, takes several times its usual few minutes.
  set_tests_properties(python.${name} PROPERTIES
    LABELS ${label} ENVIRONMENT "${KESTRION_TEST_ENVIRONMENT}" TIMEOUT 1500)
endforeach()
