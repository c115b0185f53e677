# Third-party libraries, all from Debian's packages.
find_package(JUCE CONFIG REQUIRED)          # juce-modules-source (7.0.5)
# JUCE's VST 2 client wrapper includes the VST 2 binary-interface headers, which Debian's JUCE does
# not carry: ours are in src/vst2.
juce_set_vst2_sdk_path("${PROJECT_SOURCE_DIR}/src/vst2")
find_package(PkgConfig REQUIRED)
find_package(GTest REQUIRED)

set(STRUMVEX_COMPANY_WEBSITE "https://velmora.example" CACHE STRING "Maker's web address shown in the plug-in factory")

pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)
# MP3 files are decoded by libmpg123 (JUCE's own MP3 decoder is never registered).
pkg_check_modules(MPG123 REQUIRED IMPORTED_TARGET libmpg123)
# The pad synth's wavetables: KISS FFT's real inverse transform, single precision.
pkg_check_modules(KISSFFT REQUIRED IMPORTED_TARGET kissfft-float)
# The streaming pitch shifter: Rubber Band's real-time stretcher.
pkg_check_modules(RUBBERBAND REQUIRED IMPORTED_TARGET rubberband)
# The neural amp models: Eigen's matrices and the JSON reader of their files.
find_package(Eigen3 REQUIRED NO_MODULE)
find_package(nlohmann_json REQUIRED)

# Keep fast-math out of every target: recognition and DSP rely on IEEE behaviour.
add_compile_options(-fno-fast-math)
# In C++ GCC fuses a multiply and an add into one rounding wherever the code may use FMA (the AVX2 paths),
# even across statements and intrinsics; clang fuses only within one expression. Without fusing, the vector
# paths round as written and agree with the portable code under both compilers.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(-ffp-contract=off)
endif()

if(STRUMVEX_SANITIZE STREQUAL "thread")
  # The engine reads WAV files, keeps plug-in lists and opens audio devices (its tests use a device
  # type of their own), which needs JUCE's audio modules and the codec libraries Debian's JUCE uses.
  pkg_check_modules(SYSLIBS REQUIRED IMPORTED_TARGET flac vorbis vorbisenc vorbisfile ogg libpng libjpeg zlib freetype2 libcurl alsa)
  add_library(juce_mods STATIC)
  target_link_libraries(juce_mods PRIVATE juce::juce_core juce::juce_events juce::juce_data_structures
                                          juce::juce_audio_basics juce::juce_audio_formats juce::juce_audio_processors
                                          juce::juce_audio_devices juce::juce_gui_basics juce::juce_dsp
                                  PUBLIC juce::juce_recommended_config_flags PkgConfig::SYSLIBS)
else()
  # The plain and the address builds. Debian's JUCE uses the system codec and image libraries: they
  # are linked here.
  pkg_check_modules(SYSLIBS REQUIRED IMPORTED_TARGET
    flac vorbis vorbisenc vorbisfile ogg libpng libjpeg zlib freetype2 gl x11 libcurl alsa)
  # JUCE's module sources, compiled once; every target links this library.
  add_library(juce_mods STATIC)
  target_link_libraries(juce_mods
    PRIVATE juce::juce_audio_utils juce::juce_dsp juce::juce_opengl juce::juce_gui_extra
            juce::juce_audio_formats juce::juce_audio_devices juce::juce_audio_processors
    PUBLIC  juce::juce_recommended_config_flags PkgConfig::SYSLIBS)
endif()

target_compile_definitions(juce_mods
  PUBLIC
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=1
    JUCE_LOAD_CURL_SYMBOLS_LAZILY=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_PLUGINHOST_VST3=1
    JUCE_PLUGINHOST_VST=1
    JUCE_USE_MP3AUDIOFORMAT=1
    JUCE_PLUGINHOST_LADSPA=0
    JUCE_PLUGINHOST_LV2=0
    JUCE_ALSA=1
    JUCE_JACK=1
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_DISPLAY_SPLASH_SCREEN=0
  INTERFACE $<TARGET_PROPERTY:juce_mods,COMPILE_DEFINITIONS>)
target_include_directories(juce_mods SYSTEM INTERFACE $<TARGET_PROPERTY:juce_mods,INCLUDE_DIRECTORIES>)
# JUCE's VST 2 host includes the binary-interface headers we wrote ourselves.
target_include_directories(juce_mods PRIVATE "${PROJECT_SOURCE_DIR}/src/vst2")
set_target_properties(juce_mods PROPERTIES POSITION_INDEPENDENT_CODE TRUE)
# JUCE's own sources are not ours to warn about.
target_compile_options(juce_mods PRIVATE -w)

# The fuzzing build checks JUCE's audio file readers too: the media reading path hands them outside
# files after our own checks, so they are compiled with the sanitizers and coverage hooks.
if(STRUMVEX_FUZZ)
  set_source_files_properties("${JUCE_MODULES_DIR}/juce_audio_formats/juce_audio_formats.cpp"
    TARGET_DIRECTORY juce_mods
    PROPERTIES COMPILE_OPTIONS "${flags};-O1;-fsanitize=fuzzer-no-link")
endif()
