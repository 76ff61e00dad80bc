# The fuzz build's flags, set before any library is defined: every library gets libFuzzer's coverage
# instrumentation and the address and undefined-behaviour sanitizers, and undefined behaviour stops the
# run so libFuzzer counts it as a finding. The targets themselves (fuzz/CMakeLists.txt) add libFuzzer's
# main. Configure with clang:  CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -DSELVANE_FUZZ=ON
if(NOT SELVANE_FUZZ)
  return()
endif()
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "SELVANE_FUZZ needs clang (libFuzzer): configure with CC=clang-14 CXX=clang++-14")
endif()
if(SELVANE_ASAN OR SELVANE_TSAN)
  message(FATAL_ERROR "SELVANE_FUZZ brings its own sanitizers; leave SELVANE_ASAN and SELVANE_TSAN off")
endif()
# Without the function-type check: clang 14 cannot emit it next to the coverage tables in a coroutine
# ("Cannot represent a difference across sections").
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=function
                    -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
add_link_options(-fsanitize=address,undefined)
if(CMAKE_CXX_COMPILER_VERSION VERSION_LESS 15)
  include_directories(BEFORE ${CMAKE_SOURCE_DIR}/fuzz/compat)
endif()
