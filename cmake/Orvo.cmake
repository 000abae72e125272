# Application module helpers.
#
# orvo_module(<name> [DEPENDS <modules>...] [QT <Qt 6 components>...] [LIBS <link items>...])
#   Builds the calling folder's *.cpp (its subfolders too, except tests/,
#   fuzz/, folders with a CMakeLists.txt of their own and a top main.cpp,
#   which is the folder's program) into the static
#   library orvo_<name>. Headers are included relative to Sources/
#   ("LaunchArguments/LaunchArguments.h"); a module sees the modules it names
#   in DEPENDS, and of lib/ only the facade (orvo_engine: ZVME/, UiExecutor.h,
#   VideoView.h, GLLayerView.h). scripts/check-layering checks both on the sources. QT links
#   Qt6::<component> and runs moc, uic and rcc.
#
# orvo_module_tests(<name> [PEER_TESTS <gtest patterns>...] [PEER_PROCESSORS <n>]
#                   [QT <components>...] [LIBS <link items>...])
#   One GoogleTest executable orvo_<name>_tests from tests/*.cpp, linked with
#   orvo_<name>; tests/support/*.cpp becomes orvo_<name>_testsupport. LIBS
#   (support libraries of lower modules, zor_<c>_testsupport of lib) are
#   linked to both. Registered as lib's tests are (velmora_discover_tests;
#   PEER_PROCESSORS: the job slots each peer test holds);
#   with VELMORA_TEST_COMPONENTS set, built only when orvo_<name> is listed
#   (scripts/test's tsan_components). Tests with QT link Qt6::Test
#   (QSignalSpy, QTest's events) and run in one QApplication
#   (cmake/OrvoQtTestMain.cpp) on the offscreen platform.
#
# orvo_tests_at_scale(<name> <factor> <gtest patterns>...)
#   The tests of orvo_<name>_tests that match run once more with every
#   window at <factor> device pixels per point (QT_SCALE_FACTOR), named
#   with the suffix "@x<factor>".
#
# orvo_fuzzer(<name> <source> <modules>...)
#   A libFuzzer target (only with VELMORA_FUZZ) linked with the modules given;
#   scripts/fuzz seeds it from fuzz/corpus/<name> of its module.

set(ORVO_SOURCE_DIR ${PROJECT_SOURCE_DIR}/Sources)

# The engine as the application sees it: the facade headers alone
# (orvo_engine_headers: a module that only implements UiExecutor need not
# wait for libVelmora), and with libVelmora (orvo_engine).
add_library(orvo_engine_headers INTERFACE)
target_include_directories(orvo_engine_headers INTERFACE
    ${PROJECT_SOURCE_DIR}/lib/EngineFacade/include
    ${PROJECT_SOURCE_DIR}/lib/MediaLib/capture/include
    # zor/base/SequenceGuard.h, which GLLayerView.h includes.
    ${PROJECT_SOURCE_DIR}/lib/net/include)
add_library(orvo_engine INTERFACE)
target_link_libraries(orvo_engine INTERFACE orvo_engine_headers velmora_symbols)

function(orvo_qt target)
    if(NOT ARGN)
        return()
    endif()
    find_package(Qt6 6.4 REQUIRED COMPONENTS ${ARGN})
    foreach(c IN LISTS ARGN)
        target_link_libraries(${target} PUBLIC Qt6::${c})
    endforeach()
    set_target_properties(${target} PROPERTIES AUTOMOC ON AUTOUIC ON AUTORCC ON)
    orvo_autogen_inputs(${target})
endfunction()

# CMake 3.25's autogen step of a target reruns only when an input of its last
# run changes: a source or header globbed in later (a new class) was never
# moc'ed in an existing tree, and its vtable went missing at link. When the
# target's sources and the headers beside them differ from the last
# configure's, the step's stamp is removed, so the next build reruns it.
function(orvo_autogen_inputs target)
    get_target_property(sources ${target} SOURCES)
    get_target_property(base ${target} SOURCE_DIR)
    set(inputs)
    foreach(source IN LISTS sources)
        if(NOT source MATCHES "\\.(cpp|h)$")
            continue()
        endif()
        if(NOT IS_ABSOLUTE ${source})
            set(source ${base}/${source})
        endif()
        list(APPEND inputs ${source})
        string(REGEX REPLACE "\\.cpp$" ".h" header ${source})
        if(EXISTS ${header})
            list(APPEND inputs ${header})
        endif()
    endforeach()
    get_target_property(binary ${target} BINARY_DIR)
    set(record ${binary}/CMakeFiles/${target}_autogen_inputs.txt)
    string(JOIN "\n" text ${inputs})
    set(last "")
    if(EXISTS ${record})
        file(READ ${record} last)
    endif()
    if(NOT last STREQUAL text)
        file(REMOVE ${binary}/${target}_autogen/timestamp)
        file(WRITE ${record} "${text}")
    endif()
endfunction()

# FOLDERS names further folders of the module, relative to Sources/, each with
# its own tests/ and fuzz/ (a module whose halves would otherwise form a cycle).
function(orvo_module name)
    cmake_parse_arguments(M "" "" "DEPENDS;QT;LIBS;FOLDERS" ${ARGN})
    set(dirs ${CMAKE_CURRENT_SOURCE_DIR})
    foreach(folder IN LISTS M_FOLDERS)
        list(APPEND dirs ${ORVO_SOURCE_DIR}/${folder})
    endforeach()
    set(srcs)
    foreach(dir IN LISTS dirs)
        file(GLOB_RECURSE all CONFIGURE_DEPENDS ${dir}/*.cpp)
        foreach(f IN LISTS all)
            file(RELATIVE_PATH rel ${dir} ${f})
            if(rel MATCHES "^(tests|fuzz)/")
                continue()
            endif()
            # A program's main.cpp is its own, not the library's.
            if(rel STREQUAL "main.cpp")
                continue()
            endif()
            # A subfolder with a CMakeLists.txt is a module of its own.
            get_filename_component(sub ${rel} DIRECTORY)
            set(own TRUE)
            while(sub)
                if(EXISTS ${dir}/${sub}/CMakeLists.txt)
                    set(own FALSE)
                    break()
                endif()
                get_filename_component(sub ${sub} DIRECTORY)
            endwhile()
            if(own)
                list(APPEND srcs ${f})
            endif()
        endforeach()
    endforeach()
    set_property(GLOBAL PROPERTY ORVO_MODULE_DIRS_${name} ${dirs})
    if(srcs)
        add_library(orvo_${name} STATIC ${srcs})
        set(scope PUBLIC)
    else()
        add_library(orvo_${name} INTERFACE)
        set(scope INTERFACE)
    endif()
    target_include_directories(orvo_${name} ${scope} ${ORVO_SOURCE_DIR})
    foreach(dep IN LISTS M_DEPENDS)
        target_link_libraries(orvo_${name} ${scope} orvo_${dep})
    endforeach()
    target_link_libraries(orvo_${name} ${scope} ${M_LIBS} Threads::Threads)
    if(srcs)
        orvo_qt(orvo_${name} ${M_QT})
    endif()
endfunction()

# The shared main of the module tests with Qt, made once.
function(orvo_qt_test_main)
    if(TARGET orvo_qt_test_main)
        return()
    endif()
    add_library(orvo_qt_test_main STATIC ${PROJECT_SOURCE_DIR}/cmake/OrvoQtTestMain.cpp)
    velmora_test_optimization(orvo_qt_test_main)
    target_link_libraries(orvo_qt_test_main PUBLIC GTest::gtest)
    orvo_qt(orvo_qt_test_main Widgets Test)
endfunction()

function(orvo_module_tests name)
    cmake_parse_arguments(T "" "PEER_PROCESSORS" "PEER_TESTS;QT;LIBS" ${ARGN})
    if(NOT VELMORA_TESTS)
        return()
    endif()
    get_property(dirs GLOBAL PROPERTY ORVO_MODULE_DIRS_${name})
    if(NOT dirs)
        set(dirs ${CMAKE_CURRENT_SOURCE_DIR})
    endif()
    set(support)
    set(support_dirs)
    set(tests)
    foreach(dir IN LISTS dirs)
        file(GLOB found CONFIGURE_DEPENDS ${dir}/tests/support/*.cpp)
        if(found)
            list(APPEND support ${found})
            list(APPEND support_dirs ${dir}/tests/support)
        endif()
        file(GLOB found CONFIGURE_DEPENDS ${dir}/tests/*.cpp)
        list(APPEND tests ${found})
    endforeach()
    if(support)
        add_library(orvo_${name}_testsupport STATIC ${support})
        velmora_test_optimization(orvo_${name}_testsupport)
        target_include_directories(orvo_${name}_testsupport PUBLIC ${support_dirs})
        target_link_libraries(orvo_${name}_testsupport PUBLIC orvo_${name} GTest::gtest ${T_LIBS})
        orvo_qt(orvo_${name}_testsupport ${T_QT})
    endif()
    if(NOT tests OR (VELMORA_TEST_COMPONENTS AND NOT orvo_${name} IN_LIST VELMORA_TEST_COMPONENTS))
        return()
    endif()
    add_executable(orvo_${name}_tests ${tests})
    velmora_test_optimization(orvo_${name}_tests)
    if(T_QT)
        orvo_qt_test_main()
        set(main orvo_qt_test_main)
    else()
        set(main GTest::gtest_main)
    endif()
    target_link_libraries(orvo_${name}_tests PRIVATE orvo_${name} velmora_sanitizer_options
        ${main} GTest::gmock ${T_LIBS})
    if(support)
        target_link_libraries(orvo_${name}_tests PRIVATE orvo_${name}_testsupport)
    endif()
    target_compile_definitions(orvo_${name}_tests PRIVATE
        VELMORA_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    set(env)
    if(T_QT)
        orvo_qt(orvo_${name}_tests ${T_QT})
        set(env ENVIRONMENT QT_QPA_PLATFORM=offscreen)
    endif()
    velmora_discover_tests(orvo_${name}_tests PEER_TESTS ${T_PEER_TESTS}
        PEER_PROCESSORS ${T_PEER_PROCESSORS} ${env})
endfunction()

function(orvo_tests_at_scale name factor)
    if(NOT TARGET orvo_${name}_tests)
        return()
    endif()
    list(JOIN ARGN ":" patterns)
    gtest_discover_tests(orvo_${name}_tests DISCOVERY_TIMEOUT 60 DISCOVERY_MODE PRE_TEST
        NO_PRETTY_VALUES TEST_FILTER "${patterns}" TEST_SUFFIX "@x${factor}"
        PROPERTIES TIMEOUT 300
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_SCALE_FACTOR=${factor}")
endfunction()

function(orvo_fuzzer name source)
    if(NOT VELMORA_FUZZ)
        return()
    endif()
    velmora_fuzz_executable(${name} ${source})
    foreach(m IN LISTS ARGN)
        target_link_libraries(${name} PRIVATE orvo_${m})
    endforeach()
endfunction()
