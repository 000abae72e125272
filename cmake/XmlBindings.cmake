# velmora_xml_bindings(<component> <subdir> <description>...)
#   Generates the C++ binding classes of each vocabulary description (.bind,
#   see lib/webapi/bindings/generate_bindings.py) into the build folder: the
#   header zor/<component>/<subdir>/<stem>.h on the component's public include
#   path and its source in the component's object library. The files are
#   written at configure time, so every target sees the headers, and again at
#   build time when a description or the generator changes. A description
#   may import another one of the same call, so each depends on all of them.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(VELMORA_BINDINGS_GENERATOR ${PROJECT_SOURCE_DIR}/lib/webapi/bindings/generate_bindings.py)

function(velmora_xml_bindings component subdir)
    set(gen ${CMAKE_CURRENT_BINARY_DIR}/generated)
    foreach(desc IN LISTS ARGN)
        get_filename_component(stem ${desc} NAME_WE)
        set(include_name zor/${component}/${subdir}/${stem}.h)
        set(header ${gen}/include/${include_name})
        set(source ${gen}/src/${stem}.cpp)
        set(cmd ${Python3_EXECUTABLE} ${VELMORA_BINDINGS_GENERATOR} ${desc} ${header}
            ${include_name} ${source})
        execute_process(COMMAND ${cmd} RESULT_VARIABLE status)
        if(NOT status EQUAL 0)
            message(FATAL_ERROR "generating bindings from ${desc} failed")
        endif()
        add_custom_command(OUTPUT ${header} ${source}
            COMMAND ${cmd}
            DEPENDS ${ARGN} ${VELMORA_BINDINGS_GENERATOR}
            COMMENT "Generating bindings from ${stem}.bind")
        target_sources(zor_${component} PRIVATE ${source} ${header})
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${desc}
            ${VELMORA_BINDINGS_GENERATOR})
    endforeach()
    target_include_directories(velmora_${component}_api INTERFACE ${gen}/include)
endfunction()
