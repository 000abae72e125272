# The application's interface catalogs (ID-based: qtTrId with the English
# text in a //% comment).
#
# orvo_catalogs(<module> <ts folder>)
#   Compiles into orvo_<module> the resources :/i18n/orvo_<id>.qm: orvo_en
#   from the English texts of the application's sources (lupdate at build
#   time, so English is always whole), and each <ts folder>/orvo_<id>.ts with
#   its finished translations only, so a key it lacks reads in English. The
#   target orvo_lupdate refreshes the folder's .ts files from the sources.
#   Sets ORVO_ENGLISH_CATALOG_TS to the English catalog made at build time.

find_package(Qt6 6.4 REQUIRED COMPONENTS Core LinguistTools)

function(orvo_catalogs module tsdir)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS
        ${PROJECT_SOURCE_DIR}/Sources/*.cpp ${PROJECT_SOURCE_DIR}/Sources/*.h
        ${PROJECT_SOURCE_DIR}/ZVControls/*.cpp ${PROJECT_SOURCE_DIR}/ZVControls/*.h)
    list(FILTER sources EXCLUDE REGEX "/(tests|fuzz)/")
    set(out ${CMAKE_CURRENT_BINARY_DIR}/catalogs)
    set(list ${out}/sources.lst)
    list(JOIN sources "\n" lines)
    # Written only when the list changes, so a configure alone rebuilds nothing.
    file(CONFIGURE OUTPUT ${list} CONTENT "${lines}\n")

    set(english ${out}/orvo_en.ts)
    add_custom_command(OUTPUT ${english} ${out}/orvo_en.qm
        COMMAND ${CMAKE_COMMAND} -DLUPDATE=$<TARGET_FILE:Qt6::lupdate>
            -DLRELEASE=$<TARGET_FILE:Qt6::lrelease> -DLIST=${list} -DTS=${english}
            -DQM=${out}/orvo_en.qm -P ${PROJECT_SOURCE_DIR}/cmake/OrvoEnglishCatalog.cmake
        DEPENDS ${sources} ${list} ${PROJECT_SOURCE_DIR}/cmake/OrvoEnglishCatalog.cmake
        COMMENT "English catalog from the sources"
        VERBATIM)
    set(qms ${out}/orvo_en.qm)
    file(GLOB translations CONFIGURE_DEPENDS ${tsdir}/orvo_*.ts)
    foreach(ts IN LISTS translations)
        get_filename_component(name ${ts} NAME_WE)
        if(name STREQUAL "orvo_en")
            message(FATAL_ERROR "${ts}: the English catalog is made from the sources")
        endif()
        add_custom_command(OUTPUT ${out}/${name}.qm
            COMMAND Qt6::lrelease -silent -idbased -nounfinished ${ts} -qm ${out}/${name}.qm
            DEPENDS ${ts}
            VERBATIM)
        list(APPEND qms ${out}/${name}.qm)
    endforeach()
    set_source_files_properties(${qms} PROPERTIES GENERATED TRUE)
    qt_add_resources(orvo_${module} orvo_catalogs PREFIX /i18n BASE ${out} FILES ${qms})

    if(translations AND NOT TARGET orvo_lupdate)
        add_custom_target(orvo_lupdate
            COMMAND Qt6::lupdate -no-obsolete -locations none @${list} -ts ${translations}
            COMMENT "Refreshing the translations from the sources"
            VERBATIM)
    endif()
    set(ORVO_ENGLISH_CATALOG_TS ${english} PARENT_SCOPE)
endfunction()
