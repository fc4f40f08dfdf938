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
      target_compile_options(${test_name} PRIVATE -Wall -Wextra -Wno-missing-field-initializers)
      target_link_libraries(${test_name} PRIVATE ${target} vellumark_testing
                            GTest::gtest_main GTest::gmock)
      foreach(dep IN LISTS ARG_TEST_DEPS)
        target_link_libraries(${test_name} PRIVATE vellumark_${dep})
      endforeach()
      set_property(GLOBAL APPEND PROPERTY VELLUMARK_TESTS_${name} ${test_name})
      add_test(NAME ${test_name} COMMAND ${test_name})
      set_tests_properties(${test_name} PROPERTIES TIMEOUT 600)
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
