# Installing the suite as Linux programs are laid out: the programs in bin/; the shipped databases,
# the deployment settings template, the tips and the help pages in share/torvane/, where a program
# finds them beside its own folder (../share/torvane), so that /usr, /usr/local and a prefix moved
# elsewhere all work; desktop entries, icons, AppStream metainfo, the manual page and the bash
# completion in their usual places. The build folder holds the same share/ tree, so the programs
# in build/bin find their files the same way. The data folder is never inside the prefix.
# Included by the top-level CMakeLists.txt after every program is defined; also sets up the
# Debian package (cpack -G DEB).

# Every program of the suite: each one this tree defines is installed, answers --version with the
# project's version, and gets its desktop entry (data/desktop) when it has a window.
set(TORVANE_PROGRAMS torvane torvane-cli torvane-demo-site brevik morlet update torvane-update-server)
set(TORVANE_WINDOW_PROGRAMS torvane brevik morlet update)
set(TORVANE_APP_ID org.torvane.Torvane)
set(TORVANE_SHARE_ROOT ${CMAKE_BINARY_DIR}/share)

foreach(program IN LISTS TORVANE_PROGRAMS)
    if(NOT TARGET ${program})
        continue()
    endif()
    target_compile_definitions(${program} PRIVATE TORVANE_VERSION="${PROJECT_VERSION}")
    install(TARGETS ${program} RUNTIME DESTINATION bin)
    if(program IN_LIST TORVANE_WINDOW_PROGRAMS)
        # torvane -> org.torvane.Torvane.desktop, brevik -> org.torvane.Brevik.desktop, ...
        string(SUBSTRING ${program} 0 1 first)
        string(SUBSTRING ${program} 1 -1 rest)
        string(TOUPPER ${first} first)
        install(FILES ${CMAKE_SOURCE_DIR}/data/desktop/org.torvane.${first}${rest}.desktop
                DESTINATION share/applications)
    endif()
endforeach()

# The shipped files "torvane-cli init" installs from (the report templates among them), and the
# help pages (sql/CMakeLists.txt makes them).
install(FILES ${TORVANE_SHARE_ROOT}/torvane/main.jdb ${TORVANE_SHARE_ROOT}/torvane/cominfo.jdb
              ${TORVANE_SHARE_ROOT}/torvane/deployment.ini ${TORVANE_SHARE_ROOT}/torvane/hint.txt
              ${TORVANE_SHARE_ROOT}/torvane/rpt.rmf ${TORVANE_SHARE_ROOT}/torvane/cover.rmf
        DESTINATION share/torvane)
install(DIRECTORY ${TORVANE_SHARE_ROOT}/torvane/help DESTINATION share/torvane)

# The icon: drawn as SVG, rendered to the usual PNG sizes at build time.
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
set(icon_svg ${CMAKE_SOURCE_DIR}/data/icons/torvane.svg)
set(icon_files ${TORVANE_SHARE_ROOT}/icons/hicolor/scalable/apps/${TORVANE_APP_ID}.svg)
add_custom_command(
    OUTPUT ${TORVANE_SHARE_ROOT}/icons/hicolor/scalable/apps/${TORVANE_APP_ID}.svg
    COMMAND ${CMAKE_COMMAND} -E copy ${icon_svg} ${TORVANE_SHARE_ROOT}/icons/hicolor/scalable/apps/${TORVANE_APP_ID}.svg
    DEPENDS ${icon_svg}
    VERBATIM)
foreach(size IN ITEMS 16 22 24 32 48 64 128 256 512)
    set(png ${TORVANE_SHARE_ROOT}/icons/hicolor/${size}x${size}/apps/${TORVANE_APP_ID}.png)
    add_custom_command(
        OUTPUT ${png}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${TORVANE_SHARE_ROOT}/icons/hicolor/${size}x${size}/apps
        COMMAND ${RSVG_CONVERT} --width ${size} --height ${size} --output ${png} ${icon_svg}
        DEPENDS ${icon_svg}
        COMMENT "Rendering the ${size}x${size} icon"
        VERBATIM)
    list(APPEND icon_files ${png})
endforeach()

# The manual page and bash completion of torvane-cli, written from its command table.
set(manual_page ${TORVANE_SHARE_ROOT}/man/man1/torvane-cli.1)
set(bash_completion ${TORVANE_SHARE_ROOT}/bash-completion/completions/torvane-cli)
add_custom_command(
    OUTPUT ${manual_page} ${bash_completion}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TORVANE_SHARE_ROOT}/man/man1
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TORVANE_SHARE_ROOT}/bash-completion/completions
    COMMAND torvane-cli-reference ${manual_page} ${bash_completion}
    DEPENDS torvane-cli-reference
    COMMENT "Writing torvane-cli's manual page and bash completion"
    VERBATIM)

configure_file(${CMAKE_SOURCE_DIR}/data/metainfo/${TORVANE_APP_ID}.metainfo.xml
               ${TORVANE_SHARE_ROOT}/metainfo/${TORVANE_APP_ID}.metainfo.xml @ONLY)

add_custom_target(desktop_files ALL DEPENDS ${icon_files} ${manual_page} ${bash_completion})

install(DIRECTORY ${TORVANE_SHARE_ROOT}/icons DESTINATION share)
install(FILES ${manual_page} DESTINATION share/man/man1)
install(FILES ${bash_completion} DESTINATION share/bash-completion/completions)
if(TARGET torvane)
    install(FILES ${TORVANE_SHARE_ROOT}/metainfo/${TORVANE_APP_ID}.metainfo.xml DESTINATION share/metainfo)
endif()

# The Debian package: cpack -G DEB in the build folder makes torvane_<version>_<arch>.deb.
set(CPACK_PACKAGE_NAME torvane)
set(CPACK_PACKAGE_VENDOR "The Torvane developers")
set(CPACK_PACKAGE_CONTACT "The Torvane developers <torvane@localhost>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "business-directory collector / 企业名录采集")
set(CPACK_PACKAGE_DESCRIPTION
"Torvane collects company contact records from business-directory web sites
and keeps them in a local database for browsing, querying and export: the
main program torvane, the headless torvane-cli and a demo directory site.

Torvane 从企业名录网站采集公司联系信息，保存在本地数据库中，供浏览、查询和
导出：主程序 torvane、命令行程序 torvane-cli 和一个演示用的名录网站。")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What the libraries' dependencies do not show: Qt's SQLite driver, a plug-in loaded at run time,
# and Qt's own Chinese texts.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6sql6-sqlite, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wqy-microhei, xdg-utils")
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
include(CPack)
