# The application installed as a Linux application (`cmake --install`), and the Debian
# package that CPack makes of the same files (`cpack -G DEB` in the build folder):
#   bin/vellumark                                   the program
#   libexec/vellumark/                              the native-messaging host, the PDF reader
#                                                   and sqlite-vec's vec0.so, which the store loads
#   share/applications/app.vellumark.desktop.desktop, share/metainfo/, share/icons/hicolor/
#   share/vellumark/extension/{chromium,firefox}   the extension's builds, to load by hand
#   share/vellumark/resources/models/minilm/        where the model's files are looked for
#   share/doc/vellumark/                            the copyright file and the changelog
# The pages are embedded in the program, as when it runs from the build tree.
if(NOT TARGET vellumark)
  return()
endif()

# The version is the program's own (core/store/upgrade.h), so the two never differ.
file(STRINGS "${CMAKE_SOURCE_DIR}/core/store/upgrade.h" version_line
     REGEX "kCurrentVersion = \"[0-9.]+\"")
string(REGEX MATCH "[0-9]+\\.[0-9]+\\.[0-9]+" VELLUMARK_VERSION "${version_line}")
if(NOT VELLUMARK_VERSION)
  message(FATAL_ERROR "no version found in core/store/upgrade.h")
endif()
# Dates of the metadata and the changelog: the configure time, or SOURCE_DATE_EPOCH.
string(TIMESTAMP VELLUMARK_RELEASE_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP release_time "%a, %d %b %Y %H:%M:%S +0000" UTC)

set(install_dir "${CMAKE_SOURCE_DIR}/desktop/install")
set(generated "${CMAKE_BINARY_DIR}/install")
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(TARGETS vellumark RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(TARGETS vellumark-native-host vellumark-pdf-reader
        RUNTIME DESTINATION "${VELLUMARK_INSTALL_HELPERS}")
install(FILES "${VELLUMARK_VEC0_PATH}" DESTINATION "${VELLUMARK_INSTALL_HELPERS}")
# The library comes built, with its symbols: stripped like the programs when they are.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${VELLUMARK_INSTALL_HELPERS}/vec0.so\"
      COMMAND_ERROR_IS_FATAL ANY)
  endif()")

install(FILES "${install_dir}/app.vellumark.desktop.desktop"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
configure_file("${install_dir}/app.vellumark.desktop.metainfo.xml.in"
               "${generated}/app.vellumark.desktop.metainfo.xml" @ONLY)
install(FILES "${generated}/app.vellumark.desktop.metainfo.xml"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
foreach(size 16 24 32 48 64 128 256 512)
  install(FILES "${CMAKE_SOURCE_DIR}/desktop/art/hicolor/${size}.png"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps"
          RENAME app.vellumark.desktop.png)
endforeach()
install(FILES "${CMAKE_SOURCE_DIR}/desktop/art/icon.svg"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps"
        RENAME app.vellumark.desktop.svg)

install(DIRECTORY "${VELLUMARK_EXTENSION_BUILD}/chromium" "${VELLUMARK_EXTENSION_BUILD}/firefox"
        DESTINATION "${VELLUMARK_INSTALL_RESOURCES}/extension")
# Empty: no trained weights ship (README, "The embedding model's files").
install(DIRECTORY DESTINATION "${VELLUMARK_INSTALL_RESOURCES}/resources/models/minilm")

# The copyright file names the others' parts with their versions and licences.
file(READ "${VELLUMARK_NODE_MODULES}/sqlite-vec-linux-x64/package.json" vec_package)
string(JSON SQLITE_VEC_VERSION GET "${vec_package}" version)
file(STRINGS "${VELLUMARK_NODE_MODULES}/@journeyapps/sqlcipher/deps/sqlcipher-amalgamation/sqlite3.c"
     cipher_line REGEX "define CIPHER_VERSION_NUMBER")
string(REGEX MATCH "[0-9]+\\.[0-9]+\\.[0-9]+" SQLCIPHER_VERSION "${cipher_line}")
file(READ "${VELLUMARK_NODE_MODULES}/@fontsource-variable/inter/LICENSE" inter)
# A licence's text in the copyright format: each line indented by one space, an empty
# line written " .".
string(REGEX REPLACE "\n+$" "" inter "${inter}")
string(REGEX REPLACE "\n" "\n " inter " ${inter}")
string(REGEX REPLACE "\n [ \t]*\n" "\n .\n" inter "${inter}")
string(REGEX REPLACE "\n [ \t]*\n" "\n .\n" INTER_LICENSE "${inter}")
configure_file("${install_dir}/copyright.in" "${generated}/copyright" @ONLY)
install(FILES "${generated}/copyright" DESTINATION "${CMAKE_INSTALL_DOCDIR}")

# The package.
set(VELLUMARK_PACKAGE_MAINTAINER "The Vellumark developers <packages@vellumark.app>" CACHE STRING
    "Maintainer named by the Debian package")
configure_file("${install_dir}/changelog.in" "${generated}/changelog" @ONLY)
find_program(GZIP_PROGRAM gzip REQUIRED)
execute_process(COMMAND "${GZIP_PROGRAM}" -9nf "${generated}/changelog" COMMAND_ERROR_IS_FATAL ANY)
install(FILES "${generated}/changelog.gz" DESTINATION "${CMAKE_INSTALL_DOCDIR}")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vellumark)
set(CPACK_PACKAGE_VERSION "${VELLUMARK_VERSION}")
set(CPACK_PACKAGE_VENDOR "The Vellumark developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "find again anything you saw on your computer")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VELLUMARK_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The summary is the synopsis line; this is the text below it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Vellumark keeps a private, local, encrypted memory of what you saw and did on
the computer: the pages you visited, the text and pictures you copied, the
files you opened, created and downloaded, and the words in your screenshots.
Search it by words and by meaning, and follow what you worked on in activity
threads. The memory's key lives in the desktop's keyring (Secret Service).")
if(VELLUMARK_SITE_URL)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${VELLUMARK_SITE_URL}")
endif()
# The libraries' packages are found from the programs themselves; on top come what the
# program opens by name: the English data of text recognition, and a Secret Service for
# the memory's key (any will do, so it is only recommended).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "tesseract-ocr-eng")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring")
include(CPack)
