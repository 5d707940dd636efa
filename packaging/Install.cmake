# What `cmake --install` puts where, besides the programs' own rules (the tool,
# the helper and its units, the fonts):
#   bin/                         Havlorn, havlorn, havlorn-widgets
#   lib/havlorn/                 the helper; the libraries of a shared-library build
#   share/applications/          the desktop entries (the havlorn: URL handler)
#   share/icons/hicolor/…/apps/  the application icon
#   share/doc/havlorn/           the font licence, the symbols' copyright, and the
#                                README and privacy statement About links to
# The desktop entries name the installed programs. They are made when
# installing, for the prefix installed to, so `cmake --install --prefix DIR`
# gives entries that start the programs in DIR.
include(GNUInstallDirs)

# A shared-library build installs the libraries the installed programs load.
if(HAVLORN_SHARED_LIBS)
  foreach(_lib HavlornLogic HavlornCore HavlornState HavlornModel HavlornKit HavlornViews HavlornShell HavlornWidgets)
    if(TARGET ${_lib})
      install(TARGETS ${_lib} LIBRARY DESTINATION lib/havlorn)
    endif()
  endforeach()
endif()

set(_entries)
if(TARGET Havlorn)
  list(APPEND _entries app.havlorn.Havlorn)
endif()
if(TARGET havlorn-widgets)
  install(TARGETS havlorn-widgets DESTINATION "${CMAKE_INSTALL_BINDIR}")
  list(APPEND _entries app.havlorn.HavlornWidgets)
endif()
set(_entryFiles)
foreach(_entry IN LISTS _entries)
  set(_in "${CMAKE_SOURCE_DIR}/packaging/${_entry}.desktop.in")
  set(_out "${CMAKE_BINARY_DIR}/packaging/${_entry}.desktop")
  install(CODE "
    set(HAVLORN_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    configure_file(\"${_in}\" \"${_out}\" @ONLY)")
  list(APPEND _entryFiles "${_out}")
endforeach()
if(_entryFiles)
  install(FILES ${_entryFiles} DESTINATION "${CMAKE_INSTALL_DATADIR}/applications"
          PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endif()

install(FILES "${CMAKE_SOURCE_DIR}/Resources/symbols/own/app-icon.svg"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps" RENAME app.havlorn.Havlorn.svg)
install(FILES "${CMAKE_SOURCE_DIR}/Resources/fonts/LICENSE.txt" DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/havlorn"
        RENAME fonts-LICENSE.txt)
install(FILES "${CMAKE_SOURCE_DIR}/Resources/fonts/SOURCE" DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/havlorn"
        RENAME fonts-SOURCE)
install(FILES "${CMAKE_SOURCE_DIR}/Resources/symbols/breeze/COPYRIGHT" DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/havlorn"
        RENAME breeze-icons-COPYRIGHT)
install(FILES "${CMAKE_SOURCE_DIR}/README.md" "${CMAKE_SOURCE_DIR}/PRIVACY.md"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/havlorn")
