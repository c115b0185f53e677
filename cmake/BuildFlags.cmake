# Debug information and linker.

# "full" keeps -g. "lines" keeps only line tables (-g1): stack traces and sanitizer reports still
# name files and lines, while compiling and linking cost much less. CI's builds use it.
set(STRUMVEX_DEBUG_INFO "full" CACHE STRING "Debug information of RelWithDebInfo builds: full or lines")
set_property(CACHE STRUMVEX_DEBUG_INFO PROPERTY STRINGS full lines)
if(STRUMVEX_DEBUG_INFO STREQUAL "lines")
  foreach(lang C CXX)
    string(REGEX REPLACE "(^| )-g( |$)" "\\1-g1\\2" CMAKE_${lang}_FLAGS_RELWITHDEBINFO "${CMAKE_${lang}_FLAGS_RELWITHDEBINFO}")
  endforeach()
elseif(NOT STRUMVEX_DEBUG_INFO STREQUAL "full")
  message(FATAL_ERROR "STRUMVEX_DEBUG_INFO must be full or lines")
endif()

# LLVM's linker (Debian's lld) links the test programs, each holding JUCE, much faster than the
# default one.
find_program(STRUMVEX_LLD NAMES ld.lld)
if(STRUMVEX_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# Warnings of the project's own sources: the layers, the test support, the test, benchmark and fuzz
# programs and the deliverables' entry sources. With STRUMVEX_WERROR (CI's builds turn it on) each one
# fails the build. JUCE's own sources are compiled without warnings, and its headers, like the other
# libraries' headers, are included as system headers.
option(STRUMVEX_WERROR "Treat a warning in the project's own sources as an error" OFF)
# An aggregate given fewer values than it has fields value-initialises the rest, which the tables of
# cases rely on: -Wextra's warning about it stays off.
set(STRUMVEX_WARNING_FLAGS -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)
# GCC only: GoogleTest's assertions under an unbraced if read to GCC 12 as a dangling else (the macros
# guard against that for clang only), and a unity batch includes each source, so to GCC a fixture in an
# anonymous namespace looks like a header's type given to a test class of wider linkage.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND STRUMVEX_WARNING_FLAGS -Wno-dangling-else -Wno-subobject-linkage)
endif()
if(STRUMVEX_WERROR)
  list(APPEND STRUMVEX_WARNING_FLAGS -Werror)
endif()
