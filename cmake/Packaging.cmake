# Installation extras and the Debian package (cpack -G DEB). The executable, the desktop file
# and the icon are installed where they are built (src/CMakeLists.txt).
set(CORVANE_PACKAGE_MAINTAINER "Corvane developers <corvane@localhost>"
    CACHE STRING "Maintainer field of the Debian package")

# Licences of what the package bundles, beside the readme.
install(FILES "${PROJECT_SOURCE_DIR}/README.md" DESTINATION share/doc/corvane)
install(FILES "${PROJECT_SOURCE_DIR}/packaging/copyright" DESTINATION share/doc/corvane)
install(FILES "${PROJECT_SOURCE_DIR}/src/ui/display/icons/LICENSE"
    DESTINATION share/doc/corvane/icons OPTIONAL)

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "corvane")
set(CPACK_PACKAGE_VENDOR "Corvane")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_CONTACT "${CORVANE_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "devel")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://corvane.invalid")
# CPack puts the summary first and indents each line itself.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Corvane runs the claude command-line program in embedded terminals, grouped into
environments (private Claude Code configuration directories) so that accounts and
settings never mix. It shows which session waits for input, token usage, prompts and
tool calls, and lets sessions send each other messages.
.
Claude Code itself is not part of this package; install it separately.")
# Library packages come from the binary's own links (dpkg-shlibdeps); these are what it
# needs at run time without linking it: the terminal's colour schemes and key layouts.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qtermwidget5-data")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring | kwalletmanager, sound-theme-freedesktop, qtwayland5")

include(CPack)
