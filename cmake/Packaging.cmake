# The Debian package kavex_<version>_<arch>.deb: `cpack -G DEB` in a build folder, or
# scripts/package.sh, which makes a Release build for it. Its files are what `cmake --install`
# puts below /usr; its Depends come from the shared libraries the programs link.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kavex)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Mivra)
set(CPACK_PACKAGE_CONTACT "Mivra <author@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "batch replacement of texts in the contents and names of files")
set(CPACK_PACKAGE_DESCRIPTION
    "Kavex applies a list of literal text replacements to the contents and the
names of many files and folders at once. The list is a definition file with
one search>replacement line each. It works on bytes in the code page of the
locale, so Shift_JIS and UTF-8 trees are both handled exactly, and it reports
every replacement file by file. Files are rewritten in place, and a run that
is killed in the middle of a file loses no byte of it.
This package holds the window kavex and the console program kavex-cli, with
their manual pages and the shell completions of kavex-cli for bash, zsh and
fish.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://www.example.org/torvane/)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(KAVEX_BUILD_APP)
    # Qt's own texts (buttons of its standard dialogs) in Japanese.
    set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qt6-translations-l10n)
endif()

# A Debian package carries a changelog; this one names the release, dated like the metainfo's.
if(UNIX)
    string(TIMESTAMP changelog_date "%a, %d %b %Y 00:00:00 +0000" UTC)
    file(CONFIGURE OUTPUT changelog CONTENT
"kavex (${PROJECT_VERSION}) unstable; urgency=medium

  * Release ${PROJECT_VERSION}.

 -- ${CPACK_PACKAGE_CONTACT}  ${changelog_date}
")
    add_custom_command(OUTPUT changelog.gz
        COMMAND gzip -9nkf changelog
        DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/changelog
        VERBATIM)
    add_custom_target(kavex_changelog ALL DEPENDS changelog.gz)
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
            DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kavex)
endif()

include(CPack)
