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

# tavelin_unity_sources(<out> <target> <source>... [SKIP <source>...])
# Writes the sources into unity batches of up to TAVELIN_UNITY_BATCH files and returns the batch files: one
# compiler run parses the framework's headers once for the whole batch. Each batch includes its files by paths
# relative to the build folder, so that a checkout elsewhere (as CI's) still finds the batch in the compiler cache.
# A source named under SKIP keeps its place in the order but is left out of its batch (the caller compiles it by
# itself), so that skipping a file never moves the others into new neighbourhoods.
set(TAVELIN_UNITY_BATCH 8 CACHE STRING "Sources per unity batch")
function(tavelin_unity_sources out target)
    cmake_parse_arguments(ARG "" "" "SKIP" ${ARGN})
    set(all ${ARG_UNPARSED_ARGUMENTS})
    list(LENGTH all total)
    set(sources "")
    set(batch "")
    set(count 0)
    set(index 0)
    set(position 0)
    foreach(source IN LISTS all)
        math(EXPR position "${position} + 1")
        if(NOT source IN_LIST ARG_SKIP)
            get_filename_component(absolute "${source}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
            file(RELATIVE_PATH relative "${CMAKE_CURRENT_BINARY_DIR}" "${absolute}")
            string(APPEND batch "#include \"${relative}\"\n")
        endif()
        math(EXPR count "${count} + 1")
        if(count EQUAL TAVELIN_UNITY_BATCH OR position EQUAL total)
            if(batch)
                set(file "${CMAKE_CURRENT_BINARY_DIR}/${target}_unity_${index}.cpp")
                file(GENERATE OUTPUT "${file}" CONTENT "${batch}")
                list(APPEND sources "${file}")
            endif()
            set(batch "")
            set(count 0)
            math(EXPR index "${index} + 1")
        endif()
    endforeach()
    set(${out} ${sources} PARENT_SCOPE)
endfunction()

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

# Our layers compile in unity batches too: their files parse the framework's headers again and again (the interface
# layer's 102 files took 909 s of compile time under the sanitizers, most of it in those headers).
option(TAVELIN_UNITY_LIBRARIES "Compile the layers' sources in unity batches" ON)

# tavelin_layer(<target> DIRS <folder>... [RECURSE] [EXCLUDE <file>...] [UNITY_EXCLUDE <file>...] [NO_UNITY]
#               PUBLISH <folder>... [LIBS <target>...])
# One static library per layer; its sources are every .cpp below the named folders. PUBLISH names the folders
# that its users include from; LIBS are the layers below it and the framework part it uses. UNITY_EXCLUDE names
# files that compile by themselves: those with compile definitions of their own, or file-local names that clash
# with a neighbour's. NO_UNITY: every file by itself (the platform's files include X11's headers, whose macros
# break their neighbours).
function(tavelin_layer target)
    cmake_parse_arguments(ARG "RECURSE;NO_UNITY" "" "DIRS;EXCLUDE;UNITY_EXCLUDE;PUBLISH;LIBS" ${ARGN})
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
    list(LENGTH sources source_count)
    if(TAVELIN_UNITY_LIBRARIES AND NOT ARG_NO_UNITY AND source_count GREATER 1)
        tavelin_unity_sources(unity ${target} ${sources} SKIP ${ARG_UNITY_EXCLUDE})
        # the batched files stay in the target, out of the build, so that tools and editors still see them
        set(batched ${sources})
        list(REMOVE_ITEM batched ${ARG_UNITY_EXCLUDE})
        set_source_files_properties(${batched} PROPERTIES HEADER_FILE_ONLY ON)
        list(APPEND sources ${unity})
    endif()
    add_library(${target} STATIC ${sources})
    tavelin_publish(${target} PUBLIC ${ARG_PUBLISH})
    target_link_libraries(${target}
        PUBLIC ${ARG_LIBS}
        PRIVATE tavelin_warnings)
    target_link_libraries(${target} PUBLIC tavelin_sanitize)
endfunction()
