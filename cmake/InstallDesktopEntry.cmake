# Run by `cmake --install` (see Install.cmake) twice: first with MURMURELLE_INSTALL_STEP "check", before
# anything is copied, then "entry", after the program and its icon, to write the desktop entry for the
# installed program and the list of every file installed, for scripts/uninstall.
set(MURMURELLE_INSTALLED_PROGRAM "${CMAKE_INSTALL_PREFIX}/bin/murmurelle")
if(MURMURELLE_INSTALL_STEP STREQUAL "check")
  # Exec carries the path in double quotes; these would need escapes that desktops read differently.
  if(MURMURELLE_INSTALLED_PROGRAM MATCHES "[\"`$%\\\\\n]")
    message(FATAL_ERROR "The prefix '${CMAKE_INSTALL_PREFIX}' holds a character that a desktop entry cannot "
                        "name safely (\", `, $, %, \\ or a line break): choose another PREFIX.")
  endif()
  return()
endif()

set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(entry "${root}/share/applications/${MURMURELLE_DESKTOP_ID}.desktop")
message(STATUS "Installing: ${entry}")
configure_file("${MURMURELLE_DESKTOP_TEMPLATE}" "${entry}" @ONLY)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${entry}")

set(manifest "${root}/share/${MURMURELLE_DESKTOP_ID}/installed-files")
message(STATUS "Installing: ${manifest}")
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${manifest}")
list(REMOVE_DUPLICATES CMAKE_INSTALL_MANIFEST_FILES)
string(REPLACE ";" "\n" lines "${CMAKE_INSTALL_MANIFEST_FILES}")
file(WRITE "${manifest}" "${lines}\n")
