# Compiles one source file for syntax only (script mode, run by ctest):
#
#   cmake -DCOMPILER=<c++> -DSOURCE=<file> -DFLAGS=<flags separated by |>
#         [-DCASE=<name> -DEXPECT=<regex>] -P ExpectCompileError.cmake
#
# With CASE the file is compiled with -DCASE_<name> and must fail with output
# matching EXPECT; without CASE it must compile without any diagnostic.

string(REPLACE "|" ";" flags "${FLAGS}")
if(DEFINED CASE)
    list(APPEND flags -DCASE_${CASE})
else()
    list(APPEND flags -Werror)
endif()
execute_process(
    COMMAND ${COMPILER} -fsyntax-only ${flags} ${SOURCE}
    RESULT_VARIABLE result
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)

if(NOT DEFINED CASE)
    if(NOT result EQUAL 0 OR NOT output STREQUAL "")
        message(FATAL_ERROR "${SOURCE} should compile cleanly:\n${output}")
    endif()
    return()
endif()
if(result EQUAL 0)
    message(FATAL_ERROR "case ${CASE} compiled; it should have been refused")
endif()
if(NOT output MATCHES "${EXPECT}")
    message(FATAL_ERROR "case ${CASE} failed without the expected error '${EXPECT}':\n${output}")
endif()
