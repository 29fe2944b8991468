find_package(GTest REQUIRED)
include(GoogleTest)

# One test program per module: murmurelle_add_test(<name> SOURCES ... LIBS ...).
# Tests run with HOME and the XDG folders pointed at a scratch folder of their own (see TestEnvironment).
function(murmurelle_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} MurmurelleTestSupport GTest::gmock GTest::gtest)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "MURMURELLE_FIXTURES=${CMAKE_BINARY_DIR}/fixtures")
endfunction()
