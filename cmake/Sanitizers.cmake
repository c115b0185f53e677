# Which layers and test areas a sanitizer build holds.
if(STRUMVEX_SANITIZE STREQUAL "address")
  # Parsers and decoders of outside input, and the numeric code that indexes fixed tables.
  set(STRUMVEX_SANITIZE_LAYERS dsp settings framework recognition midi ui)
  set(STRUMVEX_SANITIZE_TESTS dsp settings drawlist recognition testsupport midi ui_atlas)
  set(flags -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
elseif(STRUMVEX_SANITIZE STREQUAL "thread")
  # Code shared between threads.
  set(STRUMVEX_SANITIZE_LAYERS settings framework engine effects midi ui)
  set(STRUMVEX_SANITIZE_TESTS engine framework slots patches midi ui)
  set(flags -fsanitize=thread -fno-omit-frame-pointer)
elseif(STRUMVEX_SANITIZE)
  message(FATAL_ERROR "STRUMVEX_SANITIZE must be empty, address or thread")
endif()
if(STRUMVEX_SANITIZE)
  add_compile_options(${flags})
  add_link_options(${flags})
endif()
