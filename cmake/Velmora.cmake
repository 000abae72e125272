# Component helpers.
#
# velmora_component(<name> [DEPENDS <components>...] [LIBS <link items>...])
#   Builds the component folder's src/**.cpp into the object library zor_<name>
#   and makes the interface target velmora_<name>_api that carries its public
#   include directory (include/) plus the api targets of the components it
#   stands on. A component sees only its own headers and those of its DEPENDS,
#   so an include that points upward fails to compile; scripts/check-layering
#   checks the same on the sources. All objects end up in libVelmora.
#
# velmora_component_tests(<name> [PEER_TESTS <gtest patterns>...]
#                         [ENGINE_PAIR_TESTS <gtest patterns>...] [PEER_PROCESSORS <n>]
#                         [LIBS ...])
#   One GoogleTest executable <name>_tests from tests/*.cpp, linked against
#   libVelmora; tests/support/*.cpp becomes the static test-only library
#   zor_<name>_testsupport (without sources an interface library carrying
#   tests/support/ when that folder exists, so header-only support links the
#   same way). LIBS (such as the test support
#   libraries of lower components) are linked to both. They take their include
#   paths from velmora_<name>_api and LIBS only, not from libVelmora. The tests
#   PEER_TESTS selects (suites that start real peer programs) carry the ctest
#   label "peer". ENGINE_PAIR_TESTS selects (peer tests that run two engine
#   processes with their sound servers) run one at a time, first, and hold 8 of
#   ctest's job slots, so that a loaded machine does not starve their playout.
#   PEER_PROCESSORS (default 1) is how many job slots each of the other peer
#   tests holds: suites whose calls run real media beside their peers. With
#   VELMORA_TEST_COMPONENTS set, only the listed
#   components build their test executable (support libraries always).
#
# velmora_fuzzer(<name> <source> <api target>...)
#   A libFuzzer target (only with VELMORA_FUZZ), compiled with the include
#   paths of the api targets given and the fuzz/ folders of the components
#   they stand on (helpers shared by the fuzz targets of several components).

define_property(GLOBAL PROPERTY VELMORA_COMPONENTS
    BRIEF_DOCS "components in libVelmora" FULL_DOCS "object libraries combined into libVelmora")
define_property(GLOBAL PROPERTY VELMORA_APIS
    BRIEF_DOCS "component api targets" FULL_DOCS "include and link usage of every component")
define_property(GLOBAL PROPERTY VELMORA_FUZZERS
    BRIEF_DOCS "fuzz targets" FULL_DOCS "libFuzzer executables run by scripts/test")

# libVelmora's symbols without its usage requirements (the PUBLIC interface
# carries every component's include directory): tests and fuzz targets link
# this and take their include paths from their component's api target.
add_library(velmora_symbols INTERFACE)
target_link_libraries(velmora_symbols INTERFACE $<TARGET_LINKER_FILE:Velmora>)
add_dependencies(velmora_symbols Velmora)
# Sanitized executables (tests, fuzz targets, test peers) all link this, and
# with it the runtime's defaults of cmake/SanitizerOptions.cpp; executables
# without the engine link velmora_sanitizer_options alone.
add_library(velmora_sanitizer_options INTERFACE)
if(VELMORA_SANITIZE OR VELMORA_FUZZ)
    target_sources(velmora_sanitizer_options INTERFACE
        ${PROJECT_SOURCE_DIR}/cmake/SanitizerOptions.cpp)
endif()
target_link_libraries(velmora_symbols INTERFACE velmora_sanitizer_options)

function(velmora_component name)
    cmake_parse_arguments(C "" "" "DEPENDS;LIBS" ${ARGN})
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
    add_library(velmora_${name}_api INTERFACE)
    target_include_directories(velmora_${name}_api INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
    foreach(dep IN LISTS C_DEPENDS)
        target_link_libraries(velmora_${name}_api INTERFACE velmora_${dep}_api)
    endforeach()
    target_link_libraries(velmora_${name}_api INTERFACE ${C_LIBS} Threads::Threads)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/fuzz)
        set_property(TARGET velmora_${name}_api PROPERTY VELMORA_FUZZ_DIR ${CMAKE_CURRENT_SOURCE_DIR}/fuzz)
    endif()
    set_property(GLOBAL APPEND PROPERTY VELMORA_APIS velmora_${name}_api)
    if(NOT srcs)
        return()
    endif()
    add_library(zor_${name} OBJECT ${srcs})
    target_include_directories(zor_${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
    target_link_libraries(zor_${name} PUBLIC velmora_${name}_api)
    set_property(GLOBAL APPEND PROPERTY VELMORA_COMPONENTS ${name})
endfunction()

# The shared public test suites (json-suite, sip-torture) live beside the
# project: ../shared/testdata from the source tree, or above a worktree or clone.
if(NOT VELMORA_TESTDATA_DIR)
    set(dir ${PROJECT_SOURCE_DIR})
    while(NOT VELMORA_TESTDATA_DIR)
        if(EXISTS ${dir}/../shared/testdata/json-suite)
            get_filename_component(VELMORA_TESTDATA_DIR ${dir}/../shared/testdata ABSOLUTE)
        else()
            get_filename_component(parent ${dir} DIRECTORY)
            if(parent STREQUAL dir)
                break()
            endif()
            set(dir ${parent})
        endif()
    endwhile()
    if(NOT VELMORA_TESTDATA_DIR AND EXISTS /work/shared/testdata/json-suite)
        set(VELMORA_TESTDATA_DIR /work/shared/testdata)
    endif()
    if(NOT VELMORA_TESTDATA_DIR)
        message(WARNING "shared test suites not found; set VELMORA_TESTDATA_DIR")
    endif()
    set(VELMORA_TESTDATA_DIR ${VELMORA_TESTDATA_DIR} CACHE PATH "shared public test suites")
endif()

set(VELMORA_TEST_COMPONENTS "" CACHE STRING "components whose tests are built (empty: all)")

# Test sources of a debug build compile with -Og, a quarter less compile time
# than the library's -O1; the code under test keeps the build's level.
function(velmora_test_optimization target)
    target_compile_options(${target} PRIVATE $<$<CONFIG:Debug>:-Og>)
endfunction()

# velmora_test_runs(<test> <target>...)
#   The test starts or loads these targets' files at run time. They are built
#   before the test links, but the test's sources do not wait for them (an
#   add_dependencies on an executable would hold every source of the test
#   until that executable, and the libVelmora it links, were built).
function(velmora_test_runs test)
    foreach(t IN LISTS ARGN)
        set_property(TARGET ${test} APPEND PROPERTY LINK_DEPENDS $<TARGET_FILE:${t}>)
    endforeach()
endfunction()

# velmora_discover_tests(<target> [PEER_TESTS <patterns>...] [ENGINE_PAIR_TESTS <patterns>...]
#                        [PEER_PROCESSORS <n>] [ENVIRONMENT <VAR=value>...])
#   Registers a GoogleTest executable's tests with ctest, labelled and
#   serialized as velmora_component_tests describes.
function(velmora_discover_tests target)
    cmake_parse_arguments(T "" "PEER_PROCESSORS" "PEER_TESTS;ENGINE_PAIR_TESTS;ENVIRONMENT" ${ARGN})
    if(NOT T_PEER_PROCESSORS)
        set(T_PEER_PROCESSORS 1)
    endif()
    set(env)
    if(T_ENVIRONMENT)
        set(env ENVIRONMENT "${T_ENVIRONMENT}")
    endif()
    set(discover ${target} DISCOVERY_TIMEOUT 60 DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES)
    if(T_PEER_TESTS AND T_ENGINE_PAIR_TESTS)
        list(JOIN T_PEER_TESTS ":" peer)
        list(JOIN T_ENGINE_PAIR_TESTS ":" pair)
        gtest_discover_tests(${discover} TEST_FILTER "-${peer}:${pair}" PROPERTIES TIMEOUT 300 ${env})
        gtest_discover_tests(${discover} TEST_FILTER "${peer}-${pair}"
            PROPERTIES TIMEOUT 300 ${env} LABELS peer PROCESSORS ${T_PEER_PROCESSORS})
        # Each entry of ENGINE_PAIR_TESTS (patterns joined by ":") is a chain
        # of its own: one test of a chain at a time, the chains side by side.
        # COST: without timings of an earlier run (a clean clone) ctest starts
        # the serialized chains first, so they run beside the rest, not after.
        set(chain 0)
        foreach(entry IN LISTS T_ENGINE_PAIR_TESTS)
            gtest_discover_tests(${discover} TEST_FILTER "${entry}"
                PROPERTIES TIMEOUT 300 ${env} LABELS peer RESOURCE_LOCK velmora_engine_pair_${chain}
                PROCESSORS 8 COST 1000)
            math(EXPR chain "${chain} + 1")
        endforeach()
    elseif(T_PEER_TESTS)
        list(JOIN T_PEER_TESTS ":" peer)
        gtest_discover_tests(${discover} TEST_FILTER "-${peer}" PROPERTIES TIMEOUT 300 ${env})
        gtest_discover_tests(${discover} TEST_FILTER "${peer}" PROPERTIES TIMEOUT 300 ${env} LABELS peer
            PROCESSORS ${T_PEER_PROCESSORS})
    else()
        gtest_discover_tests(${discover} PROPERTIES TIMEOUT 300 ${env})
    endif()
endfunction()

function(velmora_component_tests name)
    cmake_parse_arguments(T "" "PEER_PROCESSORS" "PEER_TESTS;ENGINE_PAIR_TESTS;LIBS" ${ARGN})
    if(NOT T_PEER_PROCESSORS)
        set(T_PEER_PROCESSORS 1)
    endif()
    if(NOT VELMORA_TESTS)
        return()
    endif()
    set(dir ${CMAKE_CURRENT_SOURCE_DIR}/tests)
    file(GLOB support CONFIGURE_DEPENDS ${dir}/support/*.cpp)
    if(support)
        add_library(zor_${name}_testsupport STATIC ${support})
        velmora_test_optimization(zor_${name}_testsupport)
        target_include_directories(zor_${name}_testsupport PUBLIC ${dir}/support)
        target_link_libraries(zor_${name}_testsupport PUBLIC velmora_symbols velmora_${name}_api
            GTest::gtest ${T_LIBS})
        target_compile_definitions(zor_${name}_testsupport PRIVATE
            VELMORA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
            VELMORA_TESTDATA_DIR="${VELMORA_TESTDATA_DIR}")
    else()
        add_library(zor_${name}_testsupport INTERFACE)
        if(IS_DIRECTORY ${dir}/support)
            target_include_directories(zor_${name}_testsupport INTERFACE ${dir}/support)
        endif()
        target_link_libraries(zor_${name}_testsupport INTERFACE velmora_symbols velmora_${name}_api
            GTest::gtest ${T_LIBS})
    endif()
    file(GLOB tests CONFIGURE_DEPENDS ${dir}/*.cpp)
    if(NOT tests OR (VELMORA_TEST_COMPONENTS AND NOT name IN_LIST VELMORA_TEST_COMPONENTS))
        return()
    endif()
    add_executable(${name}_tests ${tests})
    velmora_test_optimization(${name}_tests)
    target_link_libraries(${name}_tests PRIVATE velmora_symbols velmora_${name}_api
        GTest::gtest_main GTest::gmock ${T_LIBS})
    if(support OR IS_DIRECTORY ${dir}/support)
        target_link_libraries(${name}_tests PRIVATE zor_${name}_testsupport)
    endif()
    target_compile_definitions(${name}_tests PRIVATE
        VELMORA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
        VELMORA_TESTDATA_DIR="${VELMORA_TESTDATA_DIR}")
    velmora_discover_tests(${name}_tests PEER_TESTS ${T_PEER_TESTS}
        ENGINE_PAIR_TESTS ${T_ENGINE_PAIR_TESTS} PEER_PROCESSORS ${T_PEER_PROCESSORS})
endfunction()

# One fuzz target per fuzz/<name>_fuzzer.cpp of the calling component, linked
# with the component's api target.
function(velmora_component_fuzzers component)
    file(GLOB fuzzers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/*_fuzzer.cpp)
    foreach(f IN LISTS fuzzers)
        get_filename_component(n ${f} NAME_WE)
        velmora_fuzzer(${n} ${f} velmora_${component}_api)
    endforeach()
endfunction()

# velmora_fuzz_executable(<name> <source>)
#   The libFuzzer executable alone, listed for scripts/test (only with
#   VELMORA_FUZZ); the caller links what it fuzzes.
function(velmora_fuzz_executable name source)
    add_executable(${name} ${source})
    target_link_libraries(${name} PRIVATE velmora_sanitizer_options)
    # FuzzCheck.h
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/fuzz)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set_property(GLOBAL APPEND PROPERTY VELMORA_FUZZERS ${name})
endfunction()

function(velmora_fuzzer name source)
    if(NOT VELMORA_FUZZ)
        return()
    endif()
    velmora_fuzz_executable(${name} ${source})
    target_link_libraries(${name} PRIVATE velmora_symbols ${ARGN})
    # The fuzz/ folders of the api targets given and of those they link.
    set(todo ${ARGN})
    set(seen)
    set(dirs)
    while(todo)
        list(POP_FRONT todo t)
        if(NOT TARGET ${t} OR t IN_LIST seen)
            continue()
        endif()
        list(APPEND seen ${t})
        get_target_property(type ${t} TYPE)
        if(NOT type STREQUAL "INTERFACE_LIBRARY")
            continue()
        endif()
        get_target_property(d ${t} VELMORA_FUZZ_DIR)
        if(d)
            list(APPEND dirs ${d})
        endif()
        get_target_property(links ${t} INTERFACE_LINK_LIBRARIES)
        if(links)
            list(APPEND todo ${links})
        endif()
    endwhile()
    if(dirs)
        target_include_directories(${name} PRIVATE ${dirs})
    endif()
endfunction()
