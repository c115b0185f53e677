# Which layers and test areas a sanitizer build holds.
if(STRUMVEX_SANITIZE STREQUAL "address")
  # Parsers and decoders of outside input, and the numeric code that indexes fixed tables.
  set(STRUMVEX_SANITIZE_LAYERS dsp settings framework recognition ui)
  set(STRUMVEX_SANITIZE_TESTS dsp settings drawlist recognition testsupport ui_atlas)
  set(flags -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
elseif(STRUMVEX_SANITIZE STREQUAL "thread")
  # Code shared between threads.
  set(STRUMVEX_SANITIZE_LAYERS settings framework engine effects ui)
  set(STRUMVEX_SANITIZE_TESTS engine framework slots patches ui)
  set(flags -fsanitize=thread -fno-omit-frame-pointer)
elseif(STRUMVEX_SANITIZE)
  message(FATAL_ERROR "STRUMVEX_SANITIZE must be empty, address or thread")
endif()
if(STRUMVEX_SANITIZE)
  add_compile_options(${flags})
  add_link_options(${flags})
endif()
