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
  # Sanitized builds are for finding faults, so the debug-only checks (thread checkers) run there too.
  add_compile_definitions(MURMURELLE_DCHECKS=1)
endif()
