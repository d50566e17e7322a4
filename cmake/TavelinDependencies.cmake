# Third-party libraries from Debian, found through pkg-config.
find_package(JUCE CONFIG REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

# Debian's JUCE builds without its bundled codecs: the system ones are linked here.
pkg_check_modules(TAVELIN_CODECS REQUIRED IMPORTED_TARGET flac vorbis vorbisenc vorbisfile ogg)
pkg_check_modules(TAVELIN_OPUS REQUIRED IMPORTED_TARGET opus opusfile)
pkg_check_modules(TAVELIN_EBUR128 REQUIRED IMPORTED_TARGET libebur128)
pkg_check_modules(TAVELIN_FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil libswresample libswscale)
pkg_check_modules(TAVELIN_EGL REQUIRED IMPORTED_TARGET egl)
pkg_check_modules(TAVELIN_X11 REQUIRED IMPORTED_TARGET x11 xext)
pkg_check_modules(TAVELIN_PULSE REQUIRED IMPORTED_TARGET libpulse)
pkg_check_modules(TAVELIN_ALSA REQUIRED IMPORTED_TARGET alsa)
pkg_check_modules(TAVELIN_GIO REQUIRED IMPORTED_TARGET gio-2.0)
pkg_check_modules(TAVELIN_SDBUS REQUIRED IMPORTED_TARGET sdbus-c++)
pkg_check_modules(TAVELIN_WEBP REQUIRED IMPORTED_TARGET libwebp)
