# Every compile goes through ccache when it is installed (scripts/install-deps installs it), into a
# cache of the project's own under the user's cache folder, so that a fresh clone on the same machine
# (which is what CI builds) reuses what the developer's own checkout compiled. Two settings keep the
# clone's paths from defeating it: the base folder makes the paths under the source tree relative in
# what is hashed and compiled, and the compile's working folder is left out of the hash (the debug line
# tables then name the folder the object was first built in, which nothing here reads). ccache hashes the
# compiler, its arguments and every header a compile reads, so a changed header misses and rebuilds.
option(MURMURELLE_COMPILER_CACHE "Compile through ccache when it is installed" ON)
if(MURMURELLE_COMPILER_CACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  find_program(MURMURELLE_CCACHE ccache)
  if(MURMURELLE_CCACHE)
    if(DEFINED ENV{MURMURELLE_CCACHE_DIR})
      set(_murmurelle_ccache_dir "$ENV{MURMURELLE_CCACHE_DIR}")
    elseif(DEFINED ENV{XDG_CACHE_HOME} AND IS_ABSOLUTE "$ENV{XDG_CACHE_HOME}")
      set(_murmurelle_ccache_dir "$ENV{XDG_CACHE_HOME}/murmurelle-ccache")
    else()
      set(_murmurelle_ccache_dir "$ENV{HOME}/.cache/murmurelle-ccache")
    endif()
    # Two builds (plain and sanitized) of the whole tree with line tables take about 3 GB.
    set(_murmurelle_launcher
        ${CMAKE_COMMAND} -E env
        "CCACHE_DIR=${_murmurelle_ccache_dir}"
        CCACHE_MAXSIZE=12G
        "CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}"
        CCACHE_NOHASHDIR=1
        CCACHE_SLOPPINESS=pch_defines,time_macros
        ${MURMURELLE_CCACHE})
    set(CMAKE_C_COMPILER_LAUNCHER ${_murmurelle_launcher})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${_murmurelle_launcher})
    message(STATUS "Compiling through ccache, cache in ${_murmurelle_ccache_dir}")
  endif()
endif()
