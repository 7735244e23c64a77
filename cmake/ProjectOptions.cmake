# One INTERFACE target carries the language level and the warnings for all our code.
add_library(quillane_options INTERFACE)
target_compile_features(quillane_options INTERFACE cxx_std_20)
set(CMAKE_CXX_EXTENSIONS OFF)
target_compile_options(quillane_options INTERFACE -Wall -Wextra -Wpedantic)
# A discarded [[nodiscard]] result is a bug in every build, not only in CI: a managed thread that
# is created suspended and never started silently does nothing.
target_compile_options(quillane_options INTERFACE -Werror=unused-result)
# GCC 12 reports string concatenation in optimised builds as overlapping copies (GCC bug 105329,
# fixed in 13): a false positive that -Werror would turn into a broken Release build.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(quillane_options INTERFACE -Wno-restrict)
endif()
if(DEFINED ENV{CI} AND NOT "$ENV{CI}" STREQUAL "" AND NOT "$ENV{CI}" STREQUAL "false")
  target_compile_options(quillane_options INTERFACE -Werror)
endif()
target_compile_definitions(quillane_options INTERFACE
  QUILLANE_DISPLAY_VERSION="${PROJECT_VERSION}"
  QUILLANE_PROGRAM_VERSION="${QUILLANE_PROGRAM_VERSION}")

# Sanitizer builds (presets "asan", "tsan" and "fuzz") pass QUILLANE_SANITIZE. The fuzz preset
# gives all our code libFuzzer's coverage instrumentation (fuzzer-no-link): the fuzzer is only as
# good as the branches it sees in the code under test. fuzz/ links libFuzzer's main.
set(QUILLANE_SANITIZE "" CACHE STRING "address,undefined | thread | fuzzer-no-link,address,undefined | empty")
if(QUILLANE_SANITIZE MATCHES "fuzzer" AND NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "QUILLANE_SANITIZE=${QUILLANE_SANITIZE} needs clang: use `cmake --preset fuzz`")
endif()
if(QUILLANE_SANITIZE)
  add_compile_options(-fsanitize=${QUILLANE_SANITIZE} -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=${QUILLANE_SANITIZE})
  # GCC warns that ThreadSanitizer does not model atomic_thread_fence, which Boost.Asio's
  # scheduler uses; with -Werror that warning would stop the build of the websocket unit.
  if(QUILLANE_SANITIZE STREQUAL "thread" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wno-tsan)
  endif()
endif()
