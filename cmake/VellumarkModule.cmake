# One folder of the source tree is one module: a static library named vellumark_<name>,
# built from the folder's sources, and one test program per *_test.cpp beside them.
#
#   vellumark_module(<name>
#     DEPS <modules of ours this one may include and link>
#     LIBS <outside libraries, linked PUBLIC>
#     PRIVATE_LIBS <outside libraries, linked PRIVATE>
#     TEST_DEPS <modules of ours that only the module's tests include and link>
#     [TEST_ONLY])
#
# TEST_ONLY marks a module that only tests use (a test program's parts): all of its files
# count as test code for the layering check, so they may include core/testing.
#
# DEPS is the module's whole allowance: scripts/check_layers.py, run as a test, fails when a
# file of the folder includes a folder of ours that is not the module itself or one of its
# DEPS (for its *_test.cpp files, or one of its TEST_DEPS: the real platform implementations
# and the test doubles that a module's tests run it with). The declarations are collected
# into a file that the check reads.
include(GoogleTest)

# Every test carries one CTest label that says what it needs (`ctest -L unit`):
#   unit     the build alone: no display, no browser, no daemon
#   desktop  a private X server or D-Bus, the keyring, a local server, the real program
#   browser  a real Chromium or Firefox
#   pages    the page tests
# A test program's label follows from what its source includes, so a new test that starts a
# private display or a browser is labelled without a word: a marker header below, reached
# from the test's source directly or through the test headers it includes (*_test.h and the
# fixtures of core/testing and shell_testing), makes it desktop or browser; anything else is
# unit. vellumark_test_properties() says it where the source cannot (a server it starts).
set(VELLUMARK_TEST_LABELS unit desktop browser pages)
set(VELLUMARK_DESKTOP_TEST_HEADERS core/testing/xvfb.h tests/private_keyring_session_test.h)
set(VELLUMARK_BROWSER_TEST_HEADERS tests/chromium_session_test.h)

function(_vellumark_label_from_includes source out)
  set(desktop "")
  set(browser "")
  foreach(header IN LISTS VELLUMARK_DESKTOP_TEST_HEADERS)
    list(APPEND desktop "${CMAKE_SOURCE_DIR}/${header}")
  endforeach()
  foreach(header IN LISTS VELLUMARK_BROWSER_TEST_HEADERS)
    list(APPEND browser "${CMAKE_SOURCE_DIR}/${header}")
  endforeach()
  set(label unit)
  set(pending "${source}")
  set(seen "")
  while(pending)
    list(POP_FRONT pending file)
    list(APPEND seen "${file}")
    get_filename_component(here "${file}" DIRECTORY)
    file(STRINGS "${file}" includes REGEX "^#include \"[^\"]+\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" header "${line}")
      # As the compiler finds it: beside the including file, else from the source root.
      if(EXISTS "${here}/${header}")
        get_filename_component(path "${here}/${header}" ABSOLUTE)
      elseif(EXISTS "${CMAKE_SOURCE_DIR}/${header}")
        set(path "${CMAKE_SOURCE_DIR}/${header}")
      else()
        continue()
      endif()
      if(path IN_LIST browser)
        set(${out} browser PARENT_SCOPE)
        return()
      elseif(path IN_LIST desktop)
        set(label desktop)
      elseif(path MATCHES "(_test\\.h|/core/testing/.*|/shell_testing/.*)$"
             AND NOT path IN_LIST seen AND NOT path IN_LIST pending)
        list(APPEND pending "${path}")
      endif()
    endforeach()
  endwhile()
  set(${out} ${label} PARENT_SCOPE)
endfunction()

# Under AddressSanitizer, the desktop tests' reports of leaks carry whole stacks: the system's
# libraries keep no frame pointers, so the quick unwinding of each allocation's stack stops at
# the first of their frames, and an allocation that GTK or GLib makes for us would then look
# like one that it keeps for itself (scripts/sanitizers/lsan.supp names these by function).
# The programs the tests start inherit it. The unit label keeps the quick unwinding.
set(VELLUMARK_DESKTOP_TEST_ENVIRONMENT "")
if(VELLUMARK_SANITIZE STREQUAL "address")
  set(VELLUMARK_DESKTOP_TEST_ENVIRONMENT "ASAN_OPTIONS=string_append::fast_unwind_on_malloc=0")
endif()

# The same for the desktop tests that a folder adds with add_test (scripts that run the real
# program); call at the end of the folder.
function(vellumark_desktop_test_environment)
  if(NOT VELLUMARK_DESKTOP_TEST_ENVIRONMENT)
    return()
  endif()
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test IN LISTS tests)
    get_test_property(${test} LABELS labels)
    if("desktop" IN_LIST labels)
      set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT_MODIFICATION
                   "${VELLUMARK_DESKTOP_TEST_ENVIRONMENT}")
    endif()
  endforeach()
endfunction()

# Says what a test program of vellumark_module needs where its includes do not tell:
#   vellumark_test_properties(<program> [LABEL <label>] [TIMEOUT <seconds per case>]
#                             [QUICK_STACKS])
# QUICK_STACKS keeps a desktop program's quick unwinding under AddressSanitizer, for one whose
# leaks are never checked where it uses GTK and which the whole stacks would slow too much.
function(vellumark_test_properties program)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "QUICK_STACKS" "LABEL;TIMEOUT" "")
  if(ARG_QUICK_STACKS)
    set_target_properties(${program} PROPERTIES VELLUMARK_TEST_QUICK_STACKS TRUE)
  endif()
  if(ARG_LABEL)
    if(NOT ARG_LABEL IN_LIST VELLUMARK_TEST_LABELS)
      message(FATAL_ERROR "${program}: the label ${ARG_LABEL} is not one of ${VELLUMARK_TEST_LABELS}")
    endif()
    set_target_properties(${program} PROPERTIES VELLUMARK_TEST_LABEL ${ARG_LABEL})
  endif()
  if(ARG_TIMEOUT)
    set_target_properties(${program} PROPERTIES VELLUMARK_TEST_TIMEOUT ${ARG_TIMEOUT})
  endif()
endfunction()

# Each test case of a program is a CTest test of its own, "<program>.<Suite>.<Case>", so
# CTest spreads a large program over the processors and a case that fails is re-run alone;
# `ctest -R <program>` still runs the whole program. The cases are listed when the program
# is built (the list waits up to two minutes for a loaded machine). Every unit program joins
# the target unit_tests, which scripts/test --quick builds.
function(_vellumark_register_test_program program)
  get_target_property(label ${program} VELLUMARK_TEST_LABEL)
  get_target_property(timeout ${program} VELLUMARK_TEST_TIMEOUT)
  get_target_property(quick_stacks ${program} VELLUMARK_TEST_QUICK_STACKS)
  set(environment "")
  if(label STREQUAL "desktop" AND VELLUMARK_DESKTOP_TEST_ENVIRONMENT AND NOT quick_stacks)
    set(environment ENVIRONMENT_MODIFICATION "${VELLUMARK_DESKTOP_TEST_ENVIRONMENT}")
  endif()
  gtest_discover_tests(${program}
    TEST_PREFIX "${program}."
    DISCOVERY_TIMEOUT 120
    PROPERTIES LABELS ${label} TIMEOUT ${timeout} ${environment})
  set_property(GLOBAL APPEND PROPERTY VELLUMARK_${label}_TEST_PROGRAMS ${program})
endfunction()

# The target that builds every program the unit label runs; call once, after every module.
# Tests of other kinds that the label holds add what they run with add_dependencies.
function(vellumark_add_unit_tests_target)
  get_property(programs GLOBAL PROPERTY VELLUMARK_unit_TEST_PROGRAMS)
  if(NOT TARGET unit_tests)
    add_custom_target(unit_tests)
  endif()
  if(programs)
    add_dependencies(unit_tests ${programs})
  endif()
endfunction()

# Options for the test programs' own sources alone, after the build type's (the test preset
# compiles them at -O1: the code they test keeps the build's optimisation).
set(VELLUMARK_TEST_COMPILE_OPTIONS "" CACHE STRING "Compile options of the *_test.cpp sources")

define_property(GLOBAL PROPERTY VELLUMARK_MODULES
  BRIEF_DOCS "module=folder:dep,dep:test_dep,test_dep lines for the layering check"
  FULL_DOCS "Every vellumark_module call appends one entry.")

function(vellumark_module name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "TEST_ONLY" "" "DEPS;LIBS;PRIVATE_LIBS;TEST_DEPS")
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  list(FILTER sources EXCLUDE REGEX "_test\\.cpp$")
  set(target vellumark_${name})
  if(sources)
    add_library(${target} STATIC ${sources})
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-missing-field-initializers)
    set(scope PUBLIC)
  else()
    add_library(${target} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(${target} ${scope} "${CMAKE_SOURCE_DIR}")
  foreach(dep IN LISTS ARG_DEPS)
    target_link_libraries(${target} ${scope} vellumark_${dep})
  endforeach()
  if(ARG_LIBS)
    target_link_libraries(${target} ${scope} ${ARG_LIBS})
  endif()
  if(ARG_PRIVATE_LIBS)
    target_link_libraries(${target} PRIVATE ${ARG_PRIVATE_LIBS})
  endif()

  file(RELATIVE_PATH folder "${CMAKE_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}")
  set_property(GLOBAL APPEND PROPERTY VELLUMARK_MODULES "${name}=${folder}")
  set_property(GLOBAL APPEND PROPERTY VELLUMARK_DEPS_${name} ${ARG_DEPS})
  set_property(GLOBAL APPEND PROPERTY VELLUMARK_TEST_DEPS_${name} ${ARG_TEST_DEPS})
  if(ARG_TEST_ONLY)
    set_property(GLOBAL PROPERTY VELLUMARK_TEST_ONLY_${name} TRUE)
  endif()

  if(VELLUMARK_BUILD_TESTS)
    # One test program per *_test.cpp, named after it, so a failing module is easy to see
    # and to re-run on its own.
    file(GLOB tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp")
    foreach(test_source IN LISTS tests)
      get_filename_component(test_name "${test_source}" NAME_WE)
      add_executable(${test_name} "${test_source}")
      target_compile_options(${test_name} PRIVATE -Wall -Wextra -Wno-missing-field-initializers
                             ${VELLUMARK_TEST_COMPILE_OPTIONS})
      target_link_libraries(${test_name} PRIVATE ${target} vellumark_testing
                            GTest::gtest_main GTest::gmock)
      foreach(dep IN LISTS ARG_TEST_DEPS)
        target_link_libraries(${test_name} PRIVATE vellumark_${dep})
      endforeach()
      set_property(GLOBAL APPEND PROPERTY VELLUMARK_TESTS_${name} ${test_name})
      _vellumark_label_from_includes("${test_source}" label)
      set_target_properties(${test_name} PROPERTIES VELLUMARK_TEST_LABEL ${label}
                                                    VELLUMARK_TEST_TIMEOUT 600)
      # Registered once the folder's CMakeLists.txt has said what else the program needs.
      cmake_language(EVAL CODE
        "cmake_language(DEFER CALL _vellumark_register_test_program [[${test_name}]])")
    endforeach()
  endif()
endfunction()

# Adds to a module declared earlier in the same folder. A folder that gathers several
# facilities (platform/linux) gives each one its own call, so each facility's needs stand
# beside its comment and not in one long list.
#
#   vellumark_module_add(<name> DEPS ... LIBS ... PRIVATE_LIBS ... TEST_DEPS ...)
function(vellumark_module_add name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "DEPS;LIBS;PRIVATE_LIBS;TEST_DEPS")
  set(target vellumark_${name})
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    set(scope INTERFACE)
  else()
    set(scope PUBLIC)
  endif()
  foreach(dep IN LISTS ARG_DEPS)
    target_link_libraries(${target} ${scope} vellumark_${dep})
  endforeach()
  if(ARG_LIBS)
    target_link_libraries(${target} ${scope} ${ARG_LIBS})
  endif()
  if(ARG_PRIVATE_LIBS)
    target_link_libraries(${target} PRIVATE ${ARG_PRIVATE_LIBS})
  endif()
  get_property(tests GLOBAL PROPERTY VELLUMARK_TESTS_${name})
  foreach(test_name IN LISTS tests)
    foreach(dep IN LISTS ARG_TEST_DEPS)
      target_link_libraries(${test_name} PRIVATE vellumark_${dep})
    endforeach()
  endforeach()
  set_property(GLOBAL APPEND PROPERTY VELLUMARK_DEPS_${name} ${ARG_DEPS})
  set_property(GLOBAL APPEND PROPERTY VELLUMARK_TEST_DEPS_${name} ${ARG_TEST_DEPS})
endfunction()

# Writes the collected declarations for the layering check; call once, after every module.
function(vellumark_write_module_list path)
  get_property(modules GLOBAL PROPERTY VELLUMARK_MODULES)
  set(text "")
  foreach(entry IN LISTS modules)
    string(REGEX REPLACE "=.*" "" name "${entry}")
    get_property(deps GLOBAL PROPERTY VELLUMARK_DEPS_${name})
    get_property(test_deps GLOBAL PROPERTY VELLUMARK_TEST_DEPS_${name})
    list(REMOVE_DUPLICATES deps)
    list(REMOVE_DUPLICATES test_deps)
    list(JOIN deps "," deps)
    list(JOIN test_deps "," test_deps)
    get_property(test_only GLOBAL PROPERTY VELLUMARK_TEST_ONLY_${name})
    if(test_only)
      set(test_deps "${test_deps}:test-only")
    endif()
    string(APPEND text "${entry}:${deps}:${test_deps}\n")
  endforeach()
  file(GENERATE OUTPUT "${path}" CONTENT "${text}")
endfunction()
