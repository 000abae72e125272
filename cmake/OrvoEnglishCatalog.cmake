# Makes the English catalog from the sources (cmake -P, with LUPDATE, LRELEASE,
# LIST, TS and QM set); fails when one ID has two English texts, which lupdate
# only warns about.
execute_process(COMMAND ${CMAKE_COMMAND} -E rm -f ${TS})
execute_process(
    COMMAND ${LUPDATE} -silent -no-obsolete -locations relative -source-language en
        -target-language en @${LIST} -ts ${TS}
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "lupdate failed: ${out}${err}")
endif()
if("${out}${err}" MATCHES "Contradicting source strings")
    message(FATAL_ERROR "An ID has two English texts: ${out}${err}")
endif()
execute_process(COMMAND ${LRELEASE} -silent -idbased ${TS} -qm ${QM} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "lrelease failed on ${TS}")
endif()
