find_package(GTest REQUIRED)
include(GoogleTest)

# One test program per module:
#   murmurelle_add_test(<name> SOURCES ... LIBS ... [RUNS_MODELS] [OFFSCREEN_WINDOWS])
# Tests run with HOME and the XDG folders pointed at a scratch folder of their own (see Tests/Support).
# RUNS_MODELS marks programs whose tests decode with llama.cpp: its compute threads spin while they wait,
# so two such tests side by side on a small machine slow each other down many times over. They take one
# shared lock and run one at a time.
# OFFSCREEN_WINDOWS marks programs that show Qt windows: they draw on Qt's offscreen platform, with no display.
function(murmurelle_add_test name)
  cmake_parse_arguments(ARG "RUNS_MODELS;OFFSCREEN_WINDOWS" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} MurmurelleTestSupport GTest::gmock GTest::gtest)
  set(properties ENVIRONMENT "MURMURELLE_FIXTURES=${CMAKE_BINARY_DIR}/fixtures")
  if(ARG_OFFSCREEN_WINDOWS)
    # A property of its own: test discovery would split a second entry off ENVIRONMENT.
    list(APPEND properties ENVIRONMENT_MODIFICATION "QT_QPA_PLATFORM=set:offscreen")
  endif()
  if(ARG_RUNS_MODELS)
    list(APPEND properties RESOURCE_LOCK llama_compute)
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES ${properties})
endfunction()
