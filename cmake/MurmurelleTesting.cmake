find_package(GTest REQUIRED)
include(GoogleTest)

# One test program per module:
#   murmurelle_add_test(<name> SOURCES ... LIBS ... [RUNS_MODELS] [OFFSCREEN_WINDOWS] [THREADS] [X11_SESSION])
# Tests run with HOME and the XDG folders pointed at a scratch folder of their own (see Tests/Support).
# RUNS_MODELS marks programs whose tests decode with llama.cpp: its compute threads spin while they wait,
# so two such tests side by side on a small machine slow each other down many times over. They take one
# shared lock and run one at a time.
# OFFSCREEN_WINDOWS marks programs that show Qt windows: they draw on Qt's offscreen platform, with no display.
# THREADS marks programs whose tests cross threads (queues, executors, engines, runtimes): they carry the
# ctest label "threads", the set that `make test SANITIZE=thread` runs.
# X11_SESSION marks programs that start a headless X session of their own (Xvfb, a session bus, the
# accessibility bus, openbox): they carry the ctest label "x11", which `ctest -LE x11` leaves out; their
# tests skip themselves when one of those programs is not installed. They run one at a time and alone
# (RUN_SERIAL): a host toolkit starting beside the rest of the suite's parallel tests has been seen to
# miss every limit, and their typing goes through a real X server that a busy machine slows down.
# PCH lists headers, besides GoogleTest's, that most of the program's files include: they are parsed once
# into a precompiled header (cmake/PrecompiledHeaders.cmake).
function(murmurelle_add_test name)
  cmake_parse_arguments(ARG "RUNS_MODELS;OFFSCREEN_WINDOWS;THREADS;X11_SESSION" "" "SOURCES;LIBS;PCH" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} MurmurelleTestSupport GTest::gmock GTest::gtest)
  murmurelle_precompile(${name} ${MURMURELLE_TEST_PCH} ${ARG_PCH})
  set(properties ENVIRONMENT "MURMURELLE_FIXTURES=${CMAKE_BINARY_DIR}/fixtures")
  if(ARG_OFFSCREEN_WINDOWS)
    # A property of its own: test discovery would split a second entry off ENVIRONMENT.
    list(APPEND properties ENVIRONMENT_MODIFICATION "QT_QPA_PLATFORM=set:offscreen")
  endif()
  if(ARG_RUNS_MODELS)
    list(APPEND properties RESOURCE_LOCK llama_compute)
  endif()
  set(labels)
  if(ARG_THREADS)
    list(APPEND labels threads)
  endif()
  if(ARG_X11_SESSION)
    list(APPEND labels x11)
    list(APPEND properties RUN_SERIAL TRUE)
  endif()
  if(labels)
    list(APPEND properties LABELS "${labels}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES ${properties})
endfunction()
