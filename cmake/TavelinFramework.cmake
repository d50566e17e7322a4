# The framework's modules, each compiled exactly once, in parts that stack: the layers without windows (Core, Fx,
# the platform's non-window code) link tavelin_framework_base only, so they build without the GUI modules.

# Settings every part and every user of the framework is compiled with.
add_library(tavelin_framework_config INTERFACE)
target_link_libraries(tavelin_framework_config INTERFACE juce::juce_recommended_config_flags)
target_compile_definitions(tavelin_framework_config
    INTERFACE
        JUCE_STANDALONE_APPLICATION=1
        JUCE_USE_MP3AUDIOFORMAT=1
        JUCE_USE_CURL=1
        JUCE_WEB_BROWSER=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_USE_FLAC=1
        JUCE_USE_OGGVORBIS=1
        JUCE_MODAL_LOOPS_PERMITTED=1
        "JUCE_APPLICATION_NAME_STRING=\"TAVELIN\""
        "JUCE_APPLICATION_VERSION_STRING=\"${PROJECT_VERSION}\"")

# tavelin_framework_part(<target> MODULES <module>... [LIBS <target>...])
# A static library compiling the named modules' sources and nothing else. The modules they depend on must come
# from a part named in LIBS (or this one): linking a module target directly would compile its dependencies again.
function(tavelin_framework_part target)
    cmake_parse_arguments(ARG "" "" "MODULES;LIBS" ${ARGN})
    add_library(${target} STATIC)
    set(provided ${ARG_MODULES})
    foreach(lib IN LISTS ARG_LIBS)
        if(TARGET ${lib})
            get_target_property(below ${lib} TAVELIN_FRAMEWORK_MODULES)
            if(below)
                list(APPEND provided ${below})
            endif()
        endif()
    endforeach()
    foreach(module IN LISTS ARG_MODULES)
        get_target_property(sources ${module} INTERFACE_SOURCES)
        get_target_property(definitions ${module} INTERFACE_COMPILE_DEFINITIONS)
        get_target_property(includes ${module} INTERFACE_INCLUDE_DIRECTORIES)
        get_target_property(features ${module} INTERFACE_COMPILE_FEATURES)
        get_target_property(links ${module} INTERFACE_LINK_LIBRARIES)
        target_sources(${target} PRIVATE ${sources})
        target_compile_definitions(${target} PUBLIC ${definitions})
        target_include_directories(${target} PUBLIC ${includes})
        target_compile_features(${target} PUBLIC ${features})
        foreach(link IN LISTS links)
            set(is_module OFF)
            if(TARGET ${link})
                get_target_property(module_path ${link} INTERFACE_JUCE_MODULE_PATH)
                if(module_path)
                    set(is_module ON)
                endif()
            endif()
            if(is_module)
                if(NOT link IN_LIST provided)
                    message(FATAL_ERROR "${target}: ${module} needs ${link}, which no part below provides")
                endif()
            else()
                target_link_libraries(${target} PUBLIC ${link})
            endif()
        endforeach()
    endforeach()
    set_target_properties(${target} PROPERTIES TAVELIN_FRAMEWORK_MODULES "${provided}")
    target_link_libraries(${target} PUBLIC tavelin_framework_config ${ARG_LIBS})
    # the framework's own sources warn under g++ 12; they are third-party code
    target_compile_options(${target} PRIVATE -w)
endfunction()

# Debian's JUCE builds without its bundled codecs, curl and image code: the system ones are linked here.
tavelin_framework_part(tavelin_framework_base
    MODULES juce_core juce_events juce_audio_basics juce_audio_formats
    LIBS juce::pkgconfig_JUCE_CURL_LINUX_DEPS PkgConfig::TAVELIN_CODECS Threads::Threads ${CMAKE_DL_LIBS})

tavelin_framework_part(tavelin_framework_gui
    MODULES juce_data_structures juce_graphics juce_gui_basics juce_gui_extra juce_opengl
    LIBS tavelin_framework_base juce::pkgconfig_JUCE_IMG_LINUX_DEPS)

# The meters take the framework's FFT; the equaliser benchmark its filters, as its reference.
tavelin_framework_part(tavelin_framework_dsp MODULES juce_dsp LIBS tavelin_framework_base)

# The audio device and the source player of the main component (ALSA; the sound server's default PCM).
tavelin_framework_part(tavelin_framework_audio MODULES juce_audio_devices LIBS tavelin_framework_base)

# The framework's audio device selector of "Audio Settings..." (it comes with the plug-in processor classes).
tavelin_framework_part(tavelin_framework_audio_utils MODULES juce_audio_processors juce_audio_utils
    LIBS tavelin_framework_audio tavelin_framework_gui)
