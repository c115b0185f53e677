# Which layers and test areas a sanitizer build holds.
if(STRUMVEX_SANITIZE STREQUAL "address")
  # Parsers and decoders of outside input, the numeric code that indexes fixed tables, and the
  # audio processor that a host hands state chunks to (which needs every layer).
  set(STRUMVEX_SANITIZE_LAYERS dsp settings framework midi engine effects synths ui gl machines screens app recognition trackerengines trackers vudu looper media samplerreaders)
  set(STRUMVEX_SANITIZE_TESTS dsp settings drawlist engine_recordings recognition testsupport midi ui_atlas app_hostile trackers trackers_state machines synths effects vudu looper trackers_network media samplerreaders screens_loops screens)
  # Within those areas, the test sources that feed a reader hostile or foreign input (the others
  # exercise the same code with well-formed data, which the plain build runs).
  set(STRUMVEX_SANITIZE_TEST_TEXT "[Hh]ostile|[Mm]alformed|[Dd]amaged|[Tt]runcat|[Gg]arbage|[Cc]orrupt|[Jj]unk|[Uu]nreadable|[Ii]nvalid|[Bb]roken|setStateInformation|LoadBinary|[Pp]arse|Reader|[Dd]ecode")
  # Areas held whole: the signal and recognition maths index fixed tables and spectra at their ends
  # with any data, the rasteriser and the loop folder reader take whatever a module or a file holds.
  set(STRUMVEX_SANITIZE_WHOLE_TESTS dsp recognition ui_atlas screens_loops)
  set(flags -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
elseif(STRUMVEX_SANITIZE STREQUAL "thread")
  # Code shared between threads.
  set(STRUMVEX_SANITIZE_LAYERS settings framework engine effects midi synths ui dsp recognition trackerengines trackers machines screens vudu looper media samplerreaders)
  set(STRUMVEX_SANITIZE_TESTS engine framework slots patches midi ui trackers_threads trackers_takes machines synths screens effects vudu looper trackers_network)
  # Within those areas, the test sources that run more than one thread, or hand data across threads.
  set(STRUMVEX_SANITIZE_TEST_TEXT "[Tt]hread|[Aa]sync|Timer|Worker|Fifo|FIFO|Queue|atomic|HandOver|Handover|ScopedLock|[Mm]utex|SpinLock|CriticalSection|runDispatchLoop|MessageManager|waitFor")
  set(flags -fsanitize=thread -fno-omit-frame-pointer)
elseif(STRUMVEX_SANITIZE)
  message(FATAL_ERROR "STRUMVEX_SANITIZE must be empty, address or thread")
endif()
if(STRUMVEX_SANITIZE)
  # -O1: the sanitizers still see every access, and instrumented code compiles much faster than at -O2.
  set(compile_flags ${flags} "$<$<CONFIG:RelWithDebInfo,Release>:-O1>")
  if(STRUMVEX_SANITIZE STREQUAL "address")
    # The address build checks our code. JUCE's own sources are compiled exactly as in the plain build
    # (unchecked, though they still allocate through the checked allocator), so the compiler cache
    # serves them from there; only its audio format readers are checked too when the build fuzzes
    # (cmake/Dependencies.cmake).
    add_compile_options("$<$<NOT:$<STREQUAL:$<TARGET_PROPERTY:NAME>,juce_mods>>:${compile_flags}>")
  else()
    add_compile_options(${compile_flags})
  endif()
  add_link_options(${flags})
endif()

# The address build made with clang also builds the fuzz targets (tests/fuzz): our own layers get
# libFuzzer's coverage hooks, the fuzz programs its driver.
set(STRUMVEX_FUZZ OFF)
set(STRUMVEX_FUZZ_LAYER_FLAGS)
if(STRUMVEX_SANITIZE STREQUAL "address" AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(STRUMVEX_FUZZ ON)
  set(STRUMVEX_FUZZ_LAYER_FLAGS -fsanitize=fuzzer-no-link)
endif()
