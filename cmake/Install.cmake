# `make install`: the program, its desktop entry and its icon in the XDG places under the prefix
# (`cmake --install build --prefix ~/.local`), and a list of what was written, which `make uninstall`
# (scripts/uninstall) reads to remove exactly that.
#
# The desktop-entry id is the one the program reports for its own windows: Qt names their WM_CLASS
# after the application name, "Murmurelle", and a session that starts it from this entry says the same.
set(MURMURELLE_DESKTOP_ID Murmurelle)
set(_murmurelle_install_step ${CMAKE_CURRENT_LIST_DIR}/InstallDesktopEntry.cmake)

install(CODE "set(MURMURELLE_INSTALL_STEP check)")
install(SCRIPT ${_murmurelle_install_step})
install(TARGETS murmurelle RUNTIME DESTINATION bin)
install(FILES ${PROJECT_SOURCE_DIR}/Sources/MurmurelleOverlay/Resources/PresenceMark.png
  DESTINATION share/icons/hicolor/128x128/apps RENAME ${MURMURELLE_DESKTOP_ID}.png)
# The entry names the installed program by its full path, known only once the prefix is: it is written
# at install time, and the list of installed files last of all.
install(CODE "
  set(MURMURELLE_INSTALL_STEP entry)
  set(MURMURELLE_DESKTOP_ID ${MURMURELLE_DESKTOP_ID})
  set(MURMURELLE_DESKTOP_TEMPLATE \"${PROJECT_SOURCE_DIR}/Sources/Murmurelle/Resources/Murmurelle.desktop.in\")")
install(SCRIPT ${_murmurelle_install_step})
