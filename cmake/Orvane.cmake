# Build conventions shared by every deliverable.
#
# The build folder holds a staging product tree in ${OV_STAGE}:
#   bin/      programs and engine libraries (the engine directory)
#   bin/support/  catalogue and per-kind defaults files
#   lib/      companion jars
# Every library and program carries the run path $ORIGIN.

set(OV_STAGE ${CMAKE_BINARY_DIR}/stage)
set(OV_STAGE_BIN ${OV_STAGE}/bin)
set(OV_STAGE_LIB ${OV_STAGE}/lib)
set(OV_STAGE_SUPPORT ${OV_STAGE}/bin/support)
file(MAKE_DIRECTORY ${OV_STAGE_BIN} ${OV_STAGE_LIB} ${OV_STAGE_SUPPORT})

# ov_product_target(<target>): put a library or program into the engine directory.
function(ov_product_target target)
  set_target_properties(${target} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${OV_STAGE_BIN}
    RUNTIME_OUTPUT_DIRECTORY ${OV_STAGE_BIN}
    BUILD_RPATH "$ORIGIN"
    INSTALL_RPATH "$ORIGIN"
    BUILD_WITH_INSTALL_RPATH ON)
  if(NOT OV_SANITIZE)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "SHARED_LIBRARY" OR type STREQUAL "MODULE_LIBRARY")
      target_link_options(${target} PRIVATE -Wl,--no-undefined)
    endif()
  endif()
endfunction()

# ov_unit_test(<name> SOURCES <files...> LIBS <targets...>)
# A GoogleTest program; its cases are registered one by one with the label "unit",
# and it runs in both the plain and the sanitizer pass.
function(ov_unit_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  set_target_properties(${name} PROPERTIES BUILD_RPATH "${OV_STAGE_BIN}")
  target_compile_definitions(${name} PRIVATE
    OV_STAGE_DIR="${OV_STAGE}" OV_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    OV_TEST_BINARY_DIR="${CMAKE_CURRENT_BINARY_DIR}")
  gtest_discover_tests(${name}
    TEST_PREFIX "${name}."
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "unit;${T_LABELS}" TIMEOUT 300)
endfunction()

# ov_e2e_test(<name> COMMAND <args...>): a real-JVM end-to-end test, plain pass only.
function(ov_e2e_test name)
  cmake_parse_arguments(T "" "" "COMMAND" ${ARGN})
  if(OV_SANITIZE)
    return()
  endif()
  add_test(NAME ${name} COMMAND ${T_COMMAND})
  set_tests_properties(${name} PROPERTIES LABELS "e2e" TIMEOUT 600
    ENVIRONMENT "OV_STAGE_DIR=${OV_STAGE};OV_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endfunction()
