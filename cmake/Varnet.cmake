# varnet_library(NAME SOURCES... [LIBS ...]): one layer's static library.
function(varnet_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  # Each function in a section of its own, so that the binary's linker can lay
  # out the code a running dock calls in one run (src/main/CMakeLists.txt).
  if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${name} PRIVATE -ffunction-sections)
  endif()
endfunction()

# varnet_test(NAME SOURCES... [LIBS ...]): a Qt Test executable run by CTest.
# Its main (tests/TestMain.h) sets the offscreen platform, DPI, locale and an
# in-memory temporary folder, so it runs the same by hand; a test that hangs
# fails after a minute with its name.
function(varnet_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${name} PRIVATE varnet_testkit Qt6::Test ${ARG_LIBS})
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    TIMEOUT 60
    ENVIRONMENT "VARNET_BIN_DIR=${CMAKE_BINARY_DIR}/bin")
endfunction()

# varnet_tests(LAYER [LIBS ...] [EXCLUDE stems...]): every tests/<layer>/test_*.cpp
# as its own program, named test_<layer>_<rest> (a rest that already starts
# with the layer keeps it once: dock/test_dock_view.cpp is test_dock_view).
function(varnet_tests layer)
  cmake_parse_arguments(ARG "" "" "LIBS;EXCLUDE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test_*.cpp)
  foreach(source ${sources})
    get_filename_component(stem ${source} NAME_WE)
    if(stem IN_LIST ARG_EXCLUDE)
      continue()
    endif()
    varnet_test_name(name ${layer} ${stem})
    varnet_test(${name} SOURCES ${source} LIBS ${ARG_LIBS})
  endforeach()
endfunction()

# varnet_test_name(OUT LAYER STEM): the CTest name of tests/<layer>/<stem>.cpp.
function(varnet_test_name out layer stem)
  string(REGEX REPLACE "^test_" "" rest ${stem})
  string(REGEX REPLACE "^${layer}_" "" rest ${rest})
  set(${out} test_${layer}_${rest} PARENT_SCOPE)
endfunction()

# varnet_bench(NAME SOURCES... [LIBS ...]): a Google Benchmark program.
function(varnet_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/bench)
  target_link_libraries(${name} PRIVATE benchmark::benchmark ${ARG_LIBS})
endfunction()
