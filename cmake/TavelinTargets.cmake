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

# tavelin_publish(<target> <PUBLIC|PRIVATE|INTERFACE> <folder>...)
# Puts the named folders (relative to the source root) on the target's include path, and nothing beside them:
# a tree in the build folder holds one link per folder, so "Source/Core/X.h" resolves for whoever links the
# target while "Source/UI/X.h" resolves only for those that link the UI layer.
function(tavelin_publish target scope)
    set(tree "${PROJECT_BINARY_DIR}/include/${target}")
    if(scope STREQUAL "PRIVATE")
        set(tree "${tree}.private")
    endif()
    foreach(folder IN LISTS ARGN)
        get_filename_component(parent "${tree}/${folder}" DIRECTORY)
        file(MAKE_DIRECTORY "${parent}")
        file(CREATE_LINK "${PROJECT_SOURCE_DIR}/${folder}" "${tree}/${folder}" SYMBOLIC)
    endforeach()
    target_include_directories(${target} ${scope} "${tree}")
endfunction()

# tavelin_layer(<target> DIRS <folder>... [RECURSE] [EXCLUDE <file>...] PUBLISH <folder>... [LIBS <target>...])
# One static library per layer; its sources are every .cpp below the named folders. PUBLISH names the folders
# that its users include from; LIBS are the layers below it and the framework part it uses.
function(tavelin_layer target)
    cmake_parse_arguments(ARG "RECURSE" "" "DIRS;EXCLUDE;PUBLISH;LIBS" ${ARGN})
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
    tavelin_publish(${target} PUBLIC ${ARG_PUBLISH})
    target_link_libraries(${target}
        PUBLIC ${ARG_LIBS}
        PRIVATE tavelin_warnings)
    target_link_libraries(${target} PUBLIC tavelin_sanitize)
endfunction()
