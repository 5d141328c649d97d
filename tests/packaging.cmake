# Installation as a desktop application: the icon inside the program, the
# desktop entry and metadata against their validators, the installed tree,
# and the Debian package.
quarnel_test(packaging_icon packaging/test_icon.cpp)

set(PACKAGING_CHECKS ${CMAKE_CURRENT_SOURCE_DIR}/packaging)
set(PACKAGING_SOURCES ${PROJECT_SOURCE_DIR}/packaging)

add_test(NAME packaging_desktop_entry
  COMMAND bash ${PACKAGING_CHECKS}/check_desktop_entry.sh
          ${PACKAGING_SOURCES}/org.quarnel.Quarnel.desktop)
add_test(NAME packaging_metainfo
  COMMAND bash ${PACKAGING_CHECKS}/check_metainfo.sh
          ${PACKAGING_SOURCES}/org.quarnel.Quarnel.metainfo.xml ${PROJECT_VERSION})
add_test(NAME packaging_install
  COMMAND bash ${PACKAGING_CHECKS}/check_install.sh ${CMAKE_BINARY_DIR})

# Packaging a sanitizer build would only ship a program that needs the
# sanitizer runtime, so the package is checked in the plain build alone.
if(NOT QUARNEL_SANITIZE)
  add_test(NAME packaging_deb
    COMMAND bash ${PACKAGING_CHECKS}/check_deb.sh ${CMAKE_BINARY_DIR} ${PROJECT_VERSION})
  # cpack brings the build tree up to date before packaging it, which must not
  # relink a program another test is running.
  set_tests_properties(packaging_deb PROPERTIES RUN_SERIAL TRUE TIMEOUT 300)
endif()
