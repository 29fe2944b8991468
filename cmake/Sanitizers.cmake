# MURMURELLE_SANITIZE=address builds everything with AddressSanitizer and UndefinedBehaviorSanitizer,
# MURMURELLE_SANITIZE=thread with ThreadSanitizer. Every finding stops the program (-fno-sanitize-recover),
# so a test that trips one fails instead of printing a report nobody reads. The prebuilt llama.cpp
# libraries stay uninstrumented; see cmake/tsan.supp for what that means under ThreadSanitizer.
set(MURMURELLE_SANITIZE "" CACHE STRING "Sanitizer build: address (with undefined), thread, or empty")
set_property(CACHE MURMURELLE_SANITIZE PROPERTY STRINGS "" address thread)

if(MURMURELLE_SANITIZE STREQUAL "address")
  set(_murmurelle_sanitizers address,undefined)
elseif(MURMURELLE_SANITIZE STREQUAL "thread")
  set(_murmurelle_sanitizers thread)
elseif(NOT MURMURELLE_SANITIZE STREQUAL "")
  message(FATAL_ERROR "MURMURELLE_SANITIZE must be address, thread or empty, not '${MURMURELLE_SANITIZE}'")
endif()

if(_murmurelle_sanitizers)
  add_compile_options(-fsanitize=${_murmurelle_sanitizers} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${_murmurelle_sanitizers} -fno-sanitize-recover=all)
  # -O1, as the sanitizers advise, and line tables only (-g1), which is all their reports need: the
  # sanitized pass then builds in half the time of -O2 -g, which a two-core CI machine needs.
  if(CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo")
    set(CMAKE_C_FLAGS_RELWITHDEBINFO "-O1 -g1 -DNDEBUG")
    set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O1 -g1 -DNDEBUG")
  endif()
  # Sanitized builds are for finding faults, so the debug-only checks (thread checkers) run there too.
  add_compile_definitions(MURMURELLE_DCHECKS=1)
  # The instrumentation hides from GCC's flow analysis what it sees in a plain build, and it then warns of
  # values "maybe used uninitialized" inside std::variant moves; the plain build keeps that warning.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wno-maybe-uninitialized)
  endif()
  # GCC warns that ThreadSanitizer ignores standalone fences (one orders the n-gram counts' copy on
  # write). At worst it then reports a race that is none, which the run shows; the warning alone must
  # not stop a build with warnings as errors.
  if(MURMURELLE_SANITIZE STREQUAL "thread" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wno-tsan)
  endif()
endif()
