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
