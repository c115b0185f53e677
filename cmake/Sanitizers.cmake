# Which layers and test areas a sanitizer build holds.
if(STRUMVEX_SANITIZE STREQUAL "address")
  # Parsers and decoders of outside input; the recognition maths, which index spectra and note tables.
  set(STRUMVEX_SANITIZE_LAYERS settings recognition)
  set(STRUMVEX_SANITIZE_TESTS settings recognition)
  set(flags -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
elseif(STRUMVEX_SANITIZE STREQUAL "thread")
  # Code shared between threads.
  set(STRUMVEX_SANITIZE_LAYERS settings)
  set(STRUMVEX_SANITIZE_TESTS)
  set(flags -fsanitize=thread -fno-omit-frame-pointer)
elseif(STRUMVEX_SANITIZE)
  message(FATAL_ERROR "STRUMVEX_SANITIZE must be empty, address or thread")
endif()
if(STRUMVEX_SANITIZE)
  add_compile_options(${flags})
  add_link_options(${flags})
endif()
