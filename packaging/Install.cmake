# What `cmake --install` puts where, besides the programs' own rules (the tool,
# the helper, the fonts):
#   bin/                         Havlorn, havlorn, havlorn-widgets
#   lib/havlorn/                 the helper; the libraries of a shared-library build
#   lib/systemd/system/          the helper's units
#   share/applications/          the desktop entries (the havlorn: URL handler)
#   share/icons/hicolor/…/apps/  the application icon
#   share/man/man1/              a manual page for each program in bin/
#   share/doc/havlorn/           the copyright file and changelog a Debian package
#                                has, the font licence, the symbols' copyright, and
#                                the README and privacy statement About links to
# The desktop entries and the units name the installed programs. They are made
# when installing, for the prefix installed to, so `cmake --install --prefix
# DIR` and a package (its /usr) give files that start the programs where they
# are.
include(GNUInstallDirs)

# A shared-library build installs the libraries the installed programs load.
if(HAVLORN_SHARED_LIBS)
  foreach(_lib HavlornLogic HavlornCore HavlornState HavlornModel HavlornKit HavlornViews HavlornShell HavlornWidgets)
    if(TARGET ${_lib})
      install(TARGETS ${_lib} LIBRARY DESTINATION lib/havlorn)
    endif()
  endforeach()
endif()

# Installs template (a file of packaging/) made for the prefix installed to,
# under its name without ".in", into destination.
function(havlorn_install_for_prefix template destination)
  string(REGEX REPLACE "\\.in$" "" _name "${template}")
  set(_in "${CMAKE_SOURCE_DIR}/packaging/${template}")
  set(_out "${CMAKE_BINARY_DIR}/packaging/${_name}")
  install(CODE "
    set(HAVLORN_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    set(HAVLORN_APP_PATH \"\${HAVLORN_BINDIR}/Havlorn\")
    set(HAVLORN_HELPER_PATH \"\${CMAKE_INSTALL_PREFIX}/lib/havlorn/havlorn-helper\")
    configure_file(\"${_in}\" \"${_out}\" @ONLY)")
  install(FILES "${_out}" DESTINATION "${destination}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endfunction()

if(TARGET Havlorn)
  havlorn_install_for_prefix(app.havlorn.Havlorn.desktop.in "${CMAKE_INSTALL_DATADIR}/applications")
endif()
if(TARGET havlorn-widgets)
  install(TARGETS havlorn-widgets DESTINATION "${CMAKE_INSTALL_BINDIR}")
  havlorn_install_for_prefix(app.havlorn.HavlornWidgets.desktop.in "${CMAKE_INSTALL_DATADIR}/applications")
endif()
if(TARGET havlorn-helper)
  # Relative, so `cmake --install --prefix` and DESTDIR keep the units with the rest.
  havlorn_install_for_prefix(havlorn-helper.service lib/systemd/system)
  havlorn_install_for_prefix(havlorn-helper.socket lib/systemd/system)
endif()

# Each program's manual page is made at build time from its own --help (the
# tool's also from each command's), so the two never differ.
set(_manuals)
foreach(_program Havlorn havlorn havlorn-widgets)
  if(NOT TARGET ${_program})
    continue()
  endif()
  set(_page "${CMAKE_BINARY_DIR}/packaging/man/${_program}.1.gz")
  set(_commands OFF)
  if(_program STREQUAL "havlorn")
    set(_commands ON)
  endif()
  add_custom_command(
    OUTPUT "${_page}"
    COMMAND "${CMAKE_COMMAND}" "-DPROGRAM=$<TARGET_FILE:${_program}>" "-DNAME=${_program}"
            "-DVERSION=${PROJECT_VERSION}" "-DOUTPUT=${_page}" "-DCOMMANDS=${_commands}" -P "${CMAKE_SOURCE_DIR}/packaging/ManualPage.cmake"
    DEPENDS ${_program} "${CMAKE_SOURCE_DIR}/packaging/ManualPage.cmake"
    COMMENT "Manual page of ${_program}"
    VERBATIM)
  list(APPEND _manuals "${_page}")
endforeach()
add_custom_target(havlorn_manuals ALL DEPENDS ${_manuals})
install(FILES ${_manuals} DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")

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
