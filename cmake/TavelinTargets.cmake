# Shared settings for our own targets.

add_library(tavelin_warnings INTERFACE)
target_compile_options(tavelin_warnings INTERFACE
    -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)

add_library(tavelin_sanitize INTERFACE)
if(TAVELIN_SANITIZE)
    target_compile_options(tavelin_sanitize INTERFACE
        -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(tavelin_sanitize INTERFACE -fsanitize=address,undefined)
endif()
if(TAVELIN_TSAN)
    target_compile_options(tavelin_sanitize INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
    target_link_options(tavelin_sanitize INTERFACE -fsanitize=thread)
endif()

# tavelin_layer(<target> DIRS <folder>... [RECURSE] [EXCLUDE <file>...] [LIBS <target>...])
# One static library per layer; its sources are every .cpp below the named folders.
function(tavelin_layer target)
    cmake_parse_arguments(ARG "RECURSE" "" "DIRS;EXCLUDE;LIBS" ${ARGN})
    set(sources "")
    foreach(dir IN LISTS ARG_DIRS)
        if(ARG_RECURSE)
            file(GLOB_RECURSE found CONFIGURE_DEPENDS "${dir}/*.cpp")
        else()
            file(GLOB found CONFIGURE_DEPENDS "${dir}/*.cpp")
        endif()
        list(APPEND sources ${found})
    endforeach()
    foreach(ex IN LISTS ARG_EXCLUDE)
        list(REMOVE_ITEM sources "${ex}")
    endforeach()
    if(NOT sources)
        set(stub "${CMAKE_CURRENT_BINARY_DIR}/${target}_empty.cpp")
        file(WRITE "${stub}" "// no sources yet\n")
        set(sources "${stub}")
    endif()
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}")
    target_link_libraries(${target}
        PUBLIC tavelin_framework ${ARG_LIBS}
        PRIVATE tavelin_warnings)
    target_link_libraries(${target} PUBLIC tavelin_sanitize)
endfunction()
