# The Debian package of what `cmake --install` installs: `cpack -G DEB` in a
# build folder. Its version is the project's one version (project(VERSION …)),
# the same havlorn::version the programs report.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME havlorn)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Havlorn")
set(CPACK_PACKAGE_CONTACT "Havlorn developers <havlorn@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Finds and stops the ghost processes that AI coding agent sessions leave behind")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
# Library dependencies are read from the installed programs.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Opened at run time, so no program names them: the SHA-256 digests'
# libcrypto and the HTTP client's libcurl.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libssl3, libcurl4")
include(CPack)
