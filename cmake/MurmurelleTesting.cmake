find_package(GTest REQUIRED)
include(GoogleTest)

# One test program per module:
#   murmurelle_add_test(<name> SOURCES ... LIBS ... [RUNS_MODELS] [THREADS])
# Tests run with HOME and the XDG folders pointed at a scratch folder of their own (see Tests/Support).
# RUNS_MODELS marks programs whose tests decode with llama.cpp: its compute threads spin while they wait,
# so two such tests side by side on a small machine slow each other down many times over. They take one
# shared lock and run one at a time.
# THREADS marks programs whose tests cross threads (queues, executors, engines, runtimes): they carry the
# ctest label "threads", the set that `make test SANITIZE=thread` runs.
function(murmurelle_add_test name)
  cmake_parse_arguments(ARG "RUNS_MODELS;THREADS" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} MurmurelleTestSupport GTest::gmock GTest::gtest)
  set(properties ENVIRONMENT "MURMURELLE_FIXTURES=${CMAKE_BINARY_DIR}/fixtures")
  if(ARG_RUNS_MODELS)
    list(APPEND properties RESOURCE_LOCK llama_compute)
  endif()
  if(ARG_THREADS)
    list(APPEND properties LABELS threads)
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES ${properties})
endfunction()
