# Precompiled headers: the standard library, JUCE's module headers and, for test programs,
# GoogleTest are parsed once per build instead of once per source file. Our own headers stay out, so
# a change to one of them rebuilds only the files that include it. -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON
# builds without them.
#
# Only clang builds use them. Clang reads what a file needs from its precompiled header (a file of
# ours then compiles two to four times faster); GCC maps all of it into every compile, and with
# JUCE's headers that is some 300 MB, which costs more than parsing the headers a file includes.
#
# A compiler takes a precompiled header only when it was made with the same options (optimisation,
# PIC or PIE, sanitizers, coverage hooks), so there is one per kind of target, each made by a small
# target of its own whose header the targets of that kind reuse:
#   library      our layer libraries (PIC, with the fuzz coverage hooks of the fuzzing build)
#   library_std  layer libraries that do not use JUCE: the standard library only
#   program      the test programs (PIE, GoogleTest, unoptimised: see below)
#   benchmark    the benchmark programs (as program, optimised as the build is unless
#                STRUMVEX_BENCHMARKS_OPTIMISED is off)

# Layers whose code uses only the standard library.
set(STRUMVEX_PCH_STD_ONLY_LAYERS dsp recognition)

set(STRUMVEX_PCH_STD
  <algorithm> <array> <atomic> <chrono> <cmath> <cstddef> <cstdint> <cstring> <functional> <limits>
  <map> <memory> <mutex> <optional> <set> <string> <string_view> <thread> <unordered_map> <utility>
  <variant> <vector>)
# JUCE's modules that every build's juce_mods holds (the thread sanitizer build holds fewer).
set(STRUMVEX_PCH_JUCE
  <juce_core/juce_core.h> <juce_events/juce_events.h> <juce_data_structures/juce_data_structures.h>
  <juce_audio_basics/juce_audio_basics.h> <juce_audio_formats/juce_audio_formats.h>
  <juce_graphics/juce_graphics.h> <juce_gui_basics/juce_gui_basics.h>
  <juce_audio_processors/juce_audio_processors.h>)

# The test programs' own sources are compiled without optimisation: they were close to half of every
# build's compile time, and unoptimised they compile in about half the time (-O1 is no faster than
# -O2 with a precompiled header). The code they test (the layer libraries) and the test support
# library, which holds the heavier reference maths, stay optimised as the build is. Benchmark
# programs are optimised.
set(STRUMVEX_TEST_PROGRAM_FLAGS -O0)
# CI builds the benchmark programs only to check that they compile and link, and never runs them: there
# they are compiled without optimisation too (scripts/build turns this off under CI).
option(STRUMVEX_BENCHMARKS_OPTIMISED "Compile the benchmark programs optimised, as the build is" ON)
set(STRUMVEX_BENCHMARK_FLAGS)
if(NOT STRUMVEX_BENCHMARKS_OPTIMISED)
  set(STRUMVEX_BENCHMARK_FLAGS ${STRUMVEX_TEST_PROGRAM_FLAGS})
endif()

# strumvex_use_pch(<target> <library|library_std|program|benchmark>)
function(strumvex_use_pch target kind)
  if(CMAKE_DISABLE_PRECOMPILE_HEADERS OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    return()
  endif()
  set(owner strumvex_pch_${kind})
  if(NOT TARGET ${owner})
    set(source "${CMAKE_BINARY_DIR}/${owner}.cpp")
    if(NOT EXISTS "${source}")
      file(WRITE "${source}" "// Makes the precompiled header that other targets reuse.\n")
    endif()
    add_library(${owner} OBJECT "${source}")
    set(headers ${STRUMVEX_PCH_STD})
    if(kind STREQUAL "library")
      target_link_libraries(${owner} PRIVATE juce_mods)
      target_compile_options(${owner} PRIVATE ${STRUMVEX_FUZZ_LAYER_FLAGS})
      set_target_properties(${owner} PROPERTIES POSITION_INDEPENDENT_CODE TRUE)
      list(APPEND headers ${STRUMVEX_PCH_JUCE})
    elseif(kind STREQUAL "library_std")
      target_compile_options(${owner} PRIVATE ${STRUMVEX_FUZZ_LAYER_FLAGS})
      set_target_properties(${owner} PROPERTIES POSITION_INDEPENDENT_CODE TRUE)
    elseif(kind STREQUAL "program" OR kind STREQUAL "benchmark")
      # Executables are compiled as PIE; an object library gets that flag by hand.
      target_link_libraries(${owner} PRIVATE juce_mods GTest::gtest GTest::gmock)
      target_compile_options(${owner} PRIVATE -fPIE)
      if(kind STREQUAL "program")
        target_compile_options(${owner} PRIVATE ${STRUMVEX_TEST_PROGRAM_FLAGS})
      else()
        target_compile_options(${owner} PRIVATE ${STRUMVEX_BENCHMARK_FLAGS})
      endif()
      set_target_properties(${owner} PROPERTIES POSITION_INDEPENDENT_CODE FALSE)
      list(APPEND headers ${STRUMVEX_PCH_JUCE} <gtest/gtest.h> <gmock/gmock.h>)
    else()
      message(FATAL_ERROR "strumvex_use_pch: unknown kind ${kind}")
    endif()
    list(TRANSFORM headers REPLACE "^(.+)$" "$<$<COMPILE_LANGUAGE:CXX>:\\1>")
    target_precompile_headers(${owner} PRIVATE ${headers})
  endif()
  target_precompile_headers(${target} REUSE_FROM ${owner})
endfunction()

# ccache caches compiles that use a precompiled header only when the header carries no time stamp
# (and with the sloppiness scripts/build sets).
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:SHELL:-Xclang -fno-pch-timestamp>")
endif()

# Unity builds: the sources of a layer library, a test program or a benchmark program are compiled
# eight to a file. Our own headers stay out of the precompiled headers, so each source parsed them
# anew and instantiated the same templates again: eight sources of the MIDI machines' tests took
# 8.6 s one by one and 2.3 s as one file, eight of the machines layer 5.5 s and 2.2 s (clang,
# precompiled headers, one core). Names local to a source file (anonymous namespaces, statics,
# file-level aliases and constants) must therefore differ between the sources of one target; helpers
# that several test sources need live in a shared header. A source that cannot follow this rule can
# be kept apart with the source property SKIP_UNITY_BUILD_INCLUSION. -DSTRUMVEX_UNITY=OFF builds
# everything source by source (to check that each source includes what it uses).
option(STRUMVEX_UNITY "Compile the sources of layers and programs eight to a file" ON)

# strumvex_unity(<target>)
function(strumvex_unity target)
  if(STRUMVEX_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  endif()
endfunction()
