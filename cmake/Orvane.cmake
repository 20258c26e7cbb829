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
  if(NOT OV_SANITIZE AND NOT OV_FUZZ AND NOT OV_TSAN)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "SHARED_LIBRARY" OR type STREQUAL "MODULE_LIBRARY")
      target_link_options(${target} PRIVATE -Wl,--no-undefined)
    endif()
  endif()
endfunction()

# ov_version_script(<target> <file.map>)
# Links the shared library with the version script that names its exports, and
# again when the script changes. The export test (ov_export_test) reads the
# same script.
function(ov_version_script target map)
  get_filename_component(map ${map} ABSOLUTE)
  target_link_options(${target} PRIVATE -Wl,--version-script=${map})
  set_target_properties(${target} PROPERTIES LINK_DEPENDS ${map} OV_EXPORT_MAP ${map})
endfunction()

# ov_export_test(<target> [REQUIRE <names...>] [EXACTLY <names...>]
#                [DECLARED_IN <header> <prefix>])
# The test <target>_exports (label "unit"): scripts/check_exports.py holds the
# built library's exports against its version script: every export matched by a
# global pattern, every literal name exported, every wildcard used. REQUIRE names
# (demangled) that must be among the exports; EXACTLY the whole export list;
# DECLARED_IN a header whose <prefix>* functions are the whole export list.
function(ov_export_test target)
  cmake_parse_arguments(X "" "" "REQUIRE;EXACTLY;DECLARED_IN" ${ARGN})
  get_target_property(map ${target} OV_EXPORT_MAP)
  if(NOT map)
    message(FATAL_ERROR "ov_export_test(${target}): the target has no ov_version_script")
  endif()
  set(args --map ${map})
  foreach(name ${X_REQUIRE})
    list(APPEND args --require ${name})
  endforeach()
  foreach(name ${X_EXACTLY})
    list(APPEND args --exactly ${name})
  endforeach()
  if(X_DECLARED_IN)
    list(APPEND args --declared-in ${X_DECLARED_IN})
  endif()
  add_test(NAME ${target}_exports
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/check_exports.py ${args}
                   $<TARGET_FILE:${target}>)
  set_tests_properties(${target}_exports PROPERTIES LABELS "unit")
endfunction()

# ov_unit_test(<name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>])
# A GoogleTest program linked with the tests' support library (ov_test_support,
# tests/support); its cases are registered one by one with the label "unit",
# and it runs in both the plain and the sanitizer pass.
function(ov_unit_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} ov_test_support GTest::gtest GTest::gtest_main
                                        Threads::Threads)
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

# The trace setting of the traced runs of ov_e2e_test(... TRACED): every event and
# function of the JVMTI trace layer, counted and timed (no class dump).
set(OV_AGENT_TRACE_SETTING "jvmti(event(all):2,func(all),count,time)")

# ov_e2e_test(<name> [TRACED] COMMAND <args...>): a real-JVM end-to-end test, plain
# pass only. TRACED adds <name>_traced: the same test with OV_AGENT_TRACE set to the
# trace setting above, which the agent's test scripts add to every run's log setting,
# so the workload shows that the trace layers change nothing but the log.
function(ov_e2e_test name)
  cmake_parse_arguments(T "TRACED" "" "COMMAND" ${ARGN})
  if(OV_SANITIZE)
    return()
  endif()
  set(env "OV_STAGE_DIR=${OV_STAGE};OV_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
  add_test(NAME ${name} COMMAND ${T_COMMAND})
  set_tests_properties(${name} PROPERTIES LABELS "e2e" TIMEOUT 600 ENVIRONMENT "${env}")
  if(T_TRACED)
    add_test(NAME ${name}_traced COMMAND ${T_COMMAND})
    set_tests_properties(${name}_traced PROPERTIES LABELS "e2e" TIMEOUT 600
      ENVIRONMENT "${env};OV_AGENT_TRACE=${OV_AGENT_TRACE_SETTING}")
  endif()
endfunction()

# ov_javac_classes(<target> DIR <folder> SOURCES <files.java...> [ROOT <source folder>]
#                  [CLASSPATH <entries...>] [OPTIONS <javac options...>]
#                  [DEPENDS <files or targets...>] [JAR <file.jar> [MAIN_CLASS <class>]]
#                  [FOR <targets...>])
# Compiles Java helpers (of a test, a benchmark or the demo) with javac into <folder>:
# once per build folder, again when a source changes. <target> (built with ALL) stands
# for the classes, and every target after FOR depends on it. The outputs are
# <folder>/<Name>.class, one per source file, for commands that run them; with ROOT,
# the sources lie in package folders under it and each output keeps its package path
# (<folder>/com/x/<Name>.class). CLASSPATH is javac's class path (the entries joined
# with ':'); DEPENDS names what the compile needs besides the sources (a jar on the
# class path and the target that makes it). With JAR, <folder> is emptied before the
# compile and the classes are packaged into <file.jar> as well (MAIN_CLASS makes it
# an executable jar).
function(ov_javac_classes target)
  cmake_parse_arguments(J "" "DIR;ROOT;JAR;MAIN_CLASS" "SOURCES;CLASSPATH;OPTIONS;DEPENDS;FOR"
                        ${ARGN})
  set(classes)
  set(names)
  foreach(src ${J_SOURCES})
    get_filename_component(name ${src} NAME_WE)
    if(J_ROOT)
      file(RELATIVE_PATH relative ${J_ROOT} ${src})
      string(REGEX REPLACE "\\.java$" ".class" relative ${relative})
      list(APPEND classes ${J_DIR}/${relative})
    else()
      list(APPEND classes ${J_DIR}/${name}.class)
    endif()
    list(APPEND names ${name})
  endforeach()
  list(JOIN names " and " shown)
  set(options ${J_OPTIONS})
  if(J_CLASSPATH)
    list(JOIN J_CLASSPATH ":" path)
    list(APPEND options -cp ${path})
  endif()
  set(outputs ${classes})
  set(clear)
  set(package)
  if(J_JAR)
    list(APPEND outputs ${J_JAR})
    set(clear COMMAND ${CMAKE_COMMAND} -E rm -rf ${J_DIR})
    get_filename_component(jar_dir ${J_JAR} DIRECTORY)
    set(package COMMAND ${CMAKE_COMMAND} -E make_directory ${jar_dir}
                COMMAND ${Java_JAR_EXECUTABLE} --create --file ${J_JAR})
    if(J_MAIN_CLASS)
      list(APPEND package --main-class ${J_MAIN_CLASS})
    endif()
    list(APPEND package -C ${J_DIR} .)
    get_filename_component(jar_name ${J_JAR} NAME)
    string(APPEND shown " into ${jar_name}")
  endif()
  add_custom_command(
    OUTPUT ${outputs}
    ${clear}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${J_DIR}
    COMMAND ${Java_JAVAC_EXECUTABLE} ${options} -d ${J_DIR} ${J_SOURCES}
    ${package}
    DEPENDS ${J_SOURCES} ${J_DEPENDS}
    COMMENT "javac ${shown}")
  add_custom_target(${target} ALL DEPENDS ${outputs})
  foreach(t ${J_FOR})
    add_dependencies(${t} ${target})
  endforeach()
endfunction()

# ov_jdk_classes(<version> <jdk home>)
# The class files of a JDK's runtime image (<jdk home>/lib/modules), extracted with
# that JDK's own jimage into ${CMAKE_BINARY_DIR}/jdk-classes/jdk<version>, one folder
# per module. Extracted once per build folder however many folders ask for it (all
# must name the same JDK). Sets OV_JDK<version>_CLASSES to the tree in the caller's
# scope; target ov_jdk<version>_classes extracts it, and the file
# ${OV_JDK<version>_CLASSES}.stamp marks it done (for the DEPENDS of commands that read
# the tree).
function(ov_jdk_classes version home)
  set(tree ${CMAKE_BINARY_DIR}/jdk-classes/jdk${version})
  get_filename_component(real ${home} REALPATH)
  get_property(known GLOBAL PROPERTY OV_JDK${version}_HOME)
  if(NOT known)
    set_property(GLOBAL PROPERTY OV_JDK${version}_HOME ${real})
    add_custom_command(
      OUTPUT ${tree}.stamp
      COMMAND ${CMAKE_COMMAND} -E rm -rf ${tree}
      COMMAND ${home}/bin/jimage extract --dir ${tree} ${home}/lib/modules
      COMMAND ${CMAKE_COMMAND} -E touch ${tree}.stamp
      DEPENDS ${home}/lib/modules
      COMMENT "Extracting the JDK ${version} runtime image")
    add_custom_target(ov_jdk${version}_classes DEPENDS ${tree}.stamp)
  elseif(NOT known STREQUAL real)
    message(FATAL_ERROR "ov_jdk_classes(${version}): ${home} asked for, ${known} already extracted")
  endif()
  set(OV_JDK${version}_CLASSES ${tree} PARENT_SCOPE)
endfunction()
