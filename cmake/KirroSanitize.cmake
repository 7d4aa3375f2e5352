# KIRRO_SANITIZE: a comma-separated list of sanitizers ("address,undefined" or
# "thread") that every target of the build is compiled and linked with.
# `make sanitize` and `make sanitize-thread` configure their own build folders
# with it; the suppression files for the run live in scripts/sanitize/.
set(KIRRO_SANITIZE "" CACHE STRING "Sanitizers for every target: address,undefined or thread")

if(KIRRO_SANITIZE)
  set(_kirro_san -fsanitize=${KIRRO_SANITIZE} -fno-omit-frame-pointer)
  if(KIRRO_SANITIZE MATCHES "undefined")
    # An undefined-behaviour report fails the test instead of scrolling by.
    list(APPEND _kirro_san -fno-sanitize-recover=undefined)
  endif()
  add_compile_options(${_kirro_san})
  add_link_options(${_kirro_san})
endif()
