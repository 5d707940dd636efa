# The Debian package of what `cmake --install` installs: `cpack -G DEB` in a
# build folder (scripts/package builds one and checks it with lintian). Its
# version is the project's one version (project(VERSION …)), the same
# havlorn::version the programs report.
include(GNUInstallDirs)
set(HAVLORN_PACKAGE_MAINTAINER "Havlorn developers <developers@havlorn.example>"
    CACHE STRING "The package's maintainer, as \"Name <address>\": whoever hands the package out")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME havlorn)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Havlorn")
set(CPACK_PACKAGE_CONTACT "${HAVLORN_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Finds and stops the ghost processes that AI coding agent sessions leave behind")
set(CPACK_PACKAGE_DESCRIPTION
    "Havlorn is a tray application for developers who run AI coding agents
(Claude Code, Codex and others) on their own machine. It finds and stops
ghosts: dev servers, MCP servers, test runners and browsers that agent
sessions leave running after the session ended.

Around that it shows live agent sessions with their process trees and ports,
turns agent hook events into notifications, keeps the machine awake while
agents work (with the lid closed too, through a small root helper run by
systemd), serves an MCP server so agents can ask what runs, shows the
machine's vitals and what developer tools keep on disk, and ships a
command-line tool, havlorn, and desktop widgets, havlorn-widgets.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
# `cmake --install/strip`: a package carries no symbol tables.
set(CPACK_STRIP_FILES ON)
# Library dependencies are read from the installed programs.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Opened at run time, so no program names them: the SHA-256 digests'
# libcrypto and the HTTP client's libcurl.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libssl3, libcurl4")

# The copyright file and changelog every Debian package has in its doc folder.
# The changelog's date is SOURCE_DATE_EPOCH's when it is set (scripts/package
# sets the last commit's), so the same sources make the same package.
string(TIMESTAMP HAVLORN_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
# The font licence as a paragraph of the copyright file: each line indented,
# an empty one a lone dot.
file(READ "${CMAKE_SOURCE_DIR}/Resources/fonts/LICENSE.txt" HAVLORN_FONTS_LICENSE)
string(REGEX REPLACE "\n+$" "" HAVLORN_FONTS_LICENSE "${HAVLORN_FONTS_LICENSE}")
foreach(_twice 1 2)
  string(REPLACE "\n\n" "\n.\n" HAVLORN_FONTS_LICENSE "${HAVLORN_FONTS_LICENSE}")
endforeach()
string(REPLACE "\n" "\n " HAVLORN_FONTS_LICENSE " ${HAVLORN_FONTS_LICENSE}")
set(_doc "${CMAKE_BINARY_DIR}/packaging/doc")
configure_file("${CMAKE_SOURCE_DIR}/packaging/copyright.in" "${_doc}/copyright" @ONLY)
configure_file("${CMAKE_SOURCE_DIR}/packaging/changelog.in" "${_doc}/changelog" @ONLY)
execute_process(COMMAND gzip -9nc "${_doc}/changelog" OUTPUT_FILE "${_doc}/changelog.gz" RESULT_VARIABLE _gzip)
if(NOT _gzip EQUAL 0)
  message(FATAL_ERROR "gzip could not compress ${_doc}/changelog")
endif()
install(FILES "${_doc}/copyright" "${_doc}/changelog.gz" DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/havlorn"
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
include(CPack)
