# The framework's modules, compiled exactly once into one static library that every target links.
add_library(tavelin_framework STATIC)

target_link_libraries(tavelin_framework
    PRIVATE
        juce::juce_core juce::juce_events juce::juce_data_structures
        juce::juce_graphics juce::juce_gui_basics juce::juce_gui_extra
        juce::juce_audio_basics juce::juce_audio_devices juce::juce_audio_formats juce::juce_audio_utils
        juce::juce_cryptography juce::juce_opengl juce::juce_dsp
    PUBLIC
        juce::juce_recommended_config_flags
        juce::pkgconfig_JUCE_CURL_LINUX_DEPS
        juce::pkgconfig_JUCE_IMG_LINUX_DEPS
        PkgConfig::TAVELIN_CODECS
        Threads::Threads
        ${CMAKE_DL_LIBS})

target_compile_definitions(tavelin_framework
    PUBLIC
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

# Users of the library see the modules' include paths and settings without compiling them again.
target_include_directories(tavelin_framework
    INTERFACE $<TARGET_PROPERTY:tavelin_framework,INCLUDE_DIRECTORIES>)
target_compile_definitions(tavelin_framework
    INTERFACE $<TARGET_PROPERTY:tavelin_framework,COMPILE_DEFINITIONS>)

# The framework's own sources warn under g++ 12; they are third-party code.
target_compile_options(tavelin_framework PRIVATE -w)
