# tavelin_add_shaders(<target> NAMESPACE <namespace> FILES <file>...)
# Turns each listed GLSL file (.glsl, .frag, .vert; a path relative to the calling folder) into a generated header
# that the target's sources include by the file's own path plus ".h": Visual/Engine/Post/Copy.frag becomes
# "Visual/Engine/Post/Copy.frag.h", holding
#     namespace <namespace> { inline constexpr char Copy_frag[] = "..."; }
# (the file name with every character that cannot stand in a name turned into "_"; two files that give one name
# in one namespace stop the configuration). The array holds the file's bytes exactly, with a terminating zero: it
# serves as a const char*, a std::string_view, or an array whose size compile-time joins read. The files are listed, never globbed, so that a new shader is a reviewed change; the
# headers are made at build time and again whenever their file changes.
#
# Run as a script (cmake -DSHADER_IN=<file> -DSHADER_PATH=<its path in the tree> -DSHADER_OUT=<header>
# -DSHADER_NAME=<name> -DSHADER_NAMESPACE=<ns> -P TavelinShaders.cmake) it writes one header. The header names the
# file by its path in the tree only, so that checkouts in other folders make the same bytes (and share the
# compiler cache).

if(CMAKE_SCRIPT_MODE_FILE)
    file(READ "${SHADER_IN}" text)
    if(text MATCHES "\r")
        message(FATAL_ERROR "${SHADER_IN}: carriage returns; shader files end their lines in a line feed alone")
    endif()
    # One string literal per line, so that the header reads like the file. Backslashes first, then quotes, and "??"
    # split so that no compiler takes it for the start of a trigraph.
    string(REPLACE "\\" "\\\\" text "${text}")
    string(REPLACE "\"" "\\\"" text "${text}")
    while(text MATCHES "\\?\\?")
        string(REPLACE "??" "?\\?" text "${text}")
    endwhile()
    string(REPLACE "\t" "\\t" text "${text}")
    string(REPLACE "\n" "\\n\"\n    \"" text "${text}")
    # written beside and copied only when it differs, so that a change of this script alone recompiles nothing
    file(WRITE "${SHADER_OUT}.new"
        "// Made from ${SHADER_PATH} at build time; edit that file.\n"
        "#pragma once\n\n"
        "namespace ${SHADER_NAMESPACE}\n{\n"
        "inline constexpr char ${SHADER_NAME}[] =\n    \"${text}\";\n"
        "} // namespace ${SHADER_NAMESPACE}\n")
    file(COPY_FILE "${SHADER_OUT}.new" "${SHADER_OUT}" ONLY_IF_DIFFERENT)
    file(REMOVE "${SHADER_OUT}.new")
    return()
endif()

set(TAVELIN_SHADERS_SCRIPT "${CMAKE_CURRENT_LIST_FILE}")

function(tavelin_add_shaders target)
    cmake_parse_arguments(ARG "" "NAMESPACE" "FILES" ${ARGN})
    if(NOT ARG_NAMESPACE OR NOT ARG_FILES)
        message(FATAL_ERROR "tavelin_add_shaders(${target}): NAMESPACE and FILES are needed")
    endif()
    set(root "${PROJECT_BINARY_DIR}/shaders/${target}")
    set(headers "")
    foreach(file IN LISTS ARG_FILES)
        get_filename_component(source "${file}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
        if(NOT EXISTS "${source}")
            message(FATAL_ERROR "tavelin_add_shaders(${target}): no file ${source}")
        endif()
        if(NOT source MATCHES "\\.(glsl|frag|vert)$")
            message(FATAL_ERROR "tavelin_add_shaders(${target}): ${file} is not a .glsl, .frag or .vert file")
        endif()
        file(RELATIVE_PATH relative "${PROJECT_SOURCE_DIR}" "${source}")
        get_filename_component(name "${source}" NAME)
        string(MAKE_C_IDENTIFIER "${name}" name)
        # one name per namespace: two files called Glow.frag in two folders would otherwise be two definitions
        # of one inline array, and the linker would keep either
        string(MAKE_C_IDENTIFIER "${ARG_NAMESPACE}" space)
        get_property(taken GLOBAL PROPERTY "TAVELIN_SHADERS_${space}")
        if(name IN_LIST taken)
            message(FATAL_ERROR "tavelin_add_shaders(${target}): ${file} gives ${ARG_NAMESPACE}::${name}, "
                                "which another shader file has; rename one of them")
        endif()
        set_property(GLOBAL APPEND PROPERTY "TAVELIN_SHADERS_${space}" "${name}")
        set(header "${root}/${relative}.h")
        add_custom_command(OUTPUT "${header}"
            COMMAND "${CMAKE_COMMAND}" "-DSHADER_IN=${source}" "-DSHADER_PATH=${relative}" "-DSHADER_OUT=${header}" "-DSHADER_NAME=${name}"
                    "-DSHADER_NAMESPACE=${ARG_NAMESPACE}" -P "${TAVELIN_SHADERS_SCRIPT}"
            DEPENDS "${source}" "${TAVELIN_SHADERS_SCRIPT}"
            COMMENT "Shader ${relative}"
            VERBATIM)
        list(APPEND headers "${header}")
    endforeach()
    target_sources(${target} PRIVATE ${headers})
    target_include_directories(${target} PRIVATE "${root}")
endfunction()
