# Precompiled headers for the targets whose files spend most of their compile parsing the same headers:
# every test program (GoogleTest, GoogleMock and the standard library they pull in, half of a test
# file's compile), and the libraries built on Qt Widgets. Only headers of libraries go in the lists
# below, and project headers that a program's files all include first: a header that needs a macro set
# before it (SQLCipher's, CLD2's) must stay out, since the precompiled header comes before every file.
# MURMURELLE_PCH=OFF builds without them, to check that each file includes what it uses.
option(MURMURELLE_PCH "Precompile the headers most files of a target include" ON)

set(MURMURELLE_TEST_PCH
    <gtest/gtest.h> <gmock/gmock.h>
    <algorithm> <chrono> <filesystem> <fstream> <functional> <map> <memory> <optional> <string>
    <string_view> <thread> <vector>)
set(MURMURELLE_QT_PCH
    <QApplication> <QWidget> <QLabel> <QPushButton> <QVBoxLayout> <QHBoxLayout> <QPainter> <QFontMetricsF>
    <QString> <QTimer>)

# A target of one or two files gains nothing: the precompiled header costs about one file's parse.
# GCC 12 loses, through a precompiled header, that libstdc++'s inlined string copies come from a system
# header, and then reports its known false "out of the bounds" warnings on `std::string + "…"` in our
# files (the same files built without the header give none); those warnings stay off in such targets.
function(murmurelle_precompile target)
  get_target_property(sources ${target} SOURCES)
  list(LENGTH sources count)
  if(MURMURELLE_PCH AND ARGN AND count GREATER 2)
    target_precompile_headers(${target} PRIVATE ${ARGN})
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread)
    endif()
  endif()
endfunction()
