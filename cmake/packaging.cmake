# The Debian package, made from the install rules: `cpack -G DEB` in a build folder (the package
# test does it, tests/package/deb_test.sh). Run-time libraries are found by dpkg-shlibdeps from
# the linked programs; what is loaded at run time is named here.

set(CPACK_PACKAGE_NAME lumaro)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "${LUMARO_DEVELOPER}")
set(CPACK_PACKAGE_CONTACT "${LUMARO_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop film manager and downloader")
set(CPACK_PACKAGE_DESCRIPTION
    "Lumaro browses film and series catalogues, shows each title's details,\n"
    "plays films online with their subtitles and downloads them with transfers\n"
    "that resume after a dropped connection. It keeps a download history and\n"
    "favourites, and extracts text subtitles from Matroska files while they\n"
    "download. lumaro-cli runs the same calls without a window.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${LUMARO_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The web view plays the sites' films through GStreamer: playback and Matroska/MP4 demuxing
# (base, good) and the H.264, HEVC and AAC decoders (libav). The rest widens what plays.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, gstreamer1.0-libav")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gstreamer1.0-plugins-bad, gstreamer1.0-gl")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

include(CPack)
