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
  # -O1, the level the sanitizers are made for: -O2 took a fifth longer to
  # compile under them, and the sanitized build is the slower half of CI.
  foreach(lang C CXX)
    string(REPLACE "-O2" "-O1" CMAKE_${lang}_FLAGS_RELWITHDEBINFO "${CMAKE_${lang}_FLAGS_RELWITHDEBINFO}")
  endforeach()
  add_compile_options(${_kirro_san})
  add_link_options(${_kirro_san})
endif()
