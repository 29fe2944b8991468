# The prebuilt llama.cpp that scripts/install-deps unpacks into a cache folder outside the work tree.
# It ships no CMake config and no unversioned libllama.so, so we import it by full path.
#
# The folder is resolved here, at configure time, and baked into the build: tests run with HOME and the
# XDG folders pointed at a scratch folder, so nothing may look for it at run time.

set(MURMURELLE_DEPS_CACHE "$ENV{MURMURELLE_DEPS_CACHE}" CACHE PATH
  "Folder that scripts/install-deps fills (empty: \$XDG_CACHE_HOME/murmurelle-deps, else ~/.cache/murmurelle-deps)")

if(MURMURELLE_DEPS_CACHE)
  set(_murmurelle_deps "${MURMURELLE_DEPS_CACHE}")
elseif(NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(_murmurelle_deps "$ENV{XDG_CACHE_HOME}/murmurelle-deps")
else()
  set(_murmurelle_deps "$ENV{HOME}/.cache/murmurelle-deps")
endif()

set(MURMURELLE_LLAMA_ROOT "${_murmurelle_deps}/llama-v0.4.0")
set(MURMURELLE_LLAMA_LIB_DIR "${MURMURELLE_LLAMA_ROOT}/lib")
set(MURMURELLE_LLAMA_INCLUDE_DIR "${MURMURELLE_LLAMA_ROOT}/include")
set(MURMURELLE_LLAMA_MODELS_DIR "${MURMURELLE_LLAMA_ROOT}/models")

# install-deps writes .complete last, so its presence means every file below is in place.
file(GLOB _murmurelle_cpu_backends "${MURMURELLE_LLAMA_LIB_DIR}/libggml-cpu-*.so")
if(NOT EXISTS "${MURMURELLE_LLAMA_ROOT}/.complete"
   OR NOT EXISTS "${MURMURELLE_LLAMA_LIB_DIR}/libllama.v0.4.0.so"
   OR NOT EXISTS "${MURMURELLE_LLAMA_LIB_DIR}/libggml.v0.4.0.so"
   OR NOT EXISTS "${MURMURELLE_LLAMA_LIB_DIR}/libggml-base.so"
   OR NOT EXISTS "${MURMURELLE_LLAMA_INCLUDE_DIR}/llama.h"
   OR NOT EXISTS "${MURMURELLE_LLAMA_INCLUDE_DIR}/gguf.h"
   OR NOT _murmurelle_cpu_backends)
  message(FATAL_ERROR
    "llama.cpp v0.4.0 is missing or incomplete in ${MURMURELLE_LLAMA_ROOT}.\n"
    "Run scripts/install-deps (or `make deps`) to install it, then configure again. "
    "For another cache folder, set MURMURELLE_DEPS_CACHE in the environment of both.")
endif()
message(STATUS "llama.cpp v0.4.0: ${MURMURELLE_LLAMA_ROOT}")

function(_murmurelle_import_llama_library target file)
  add_library(${target} SHARED IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES
    IMPORTED_LOCATION "${MURMURELLE_LLAMA_LIB_DIR}/${file}"
    IMPORTED_SONAME "${file}")
endfunction()
_murmurelle_import_llama_library(Llama::ggml-base libggml-base.so)
_murmurelle_import_llama_library(Llama::ggml libggml.v0.4.0.so)
_murmurelle_import_llama_library(Llama::llama libllama.v0.4.0.so)

# The CPU back ends (libggml-cpu-<family>.so) are not linked: ggml picks the best one for this CPU when
# the program calls ggml_backend_load_all_from_path(MURMURELLE_LLAMA_LIB_DIR), before llama_backend_init.
set_target_properties(Llama::llama PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${MURMURELLE_LLAMA_INCLUDE_DIR}"
  INTERFACE_LINK_LIBRARIES "Llama::ggml;Llama::ggml-base"
  INTERFACE_COMPILE_DEFINITIONS
    "MURMURELLE_LLAMA_LIB_DIR=\"${MURMURELLE_LLAMA_LIB_DIR}\";MURMURELLE_LLAMA_MODELS_DIR=\"${MURMURELLE_LLAMA_MODELS_DIR}\""
  # RUNPATH rather than the old RPATH (Debian's linker default, made explicit), so LD_LIBRARY_PATH can
  # still override it when debugging.
  INTERFACE_LINK_OPTIONS "LINKER:--enable-new-dtags")

# The build tree's RUNPATH gets the lib folder from the imported locations; installed programs keep it too,
# since the folder lives outside any system path and no libllama.so link exists to find it by name.
set(CMAKE_INSTALL_RPATH_USE_LINK_PATH ON)
