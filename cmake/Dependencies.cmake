# Qt 6 and the GNU opcodes library. A missing one stops configuring with one line
# that names the Debian package to install.
# Qt Test only when the tests are built.
set(QUARNEL_QT_COMPONENTS Core Gui Widgets)
if(QUARNEL_TESTS)
  list(APPEND QUARNEL_QT_COMPONENTS Test)
endif()
find_package(Qt6 QUIET COMPONENTS ${QUARNEL_QT_COMPONENTS})
if(NOT Qt6_FOUND)
  message(FATAL_ERROR "Qt 6 not found: install the Debian package qt6-base-dev")
endif()

find_path(OPCODES_INCLUDE_DIR dis-asm.h)
find_library(OPCODES_LIBRARY NAMES opcodes)
find_library(BFD_LIBRARY NAMES bfd)
if(NOT OPCODES_INCLUDE_DIR OR NOT OPCODES_LIBRARY OR NOT BFD_LIBRARY)
  message(FATAL_ERROR "GNU opcodes library not found: install the Debian package binutils-dev")
endif()

# The static archive, where binutils-dev ships one, lets the core format the
# library's plain printf forms itself (src/opcodesprint.h): its calls are
# wrapped when the programs are linked.
find_library(OPCODES_ARCHIVE NAMES libopcodes.a)
add_library(opcodes::opcodes INTERFACE IMPORTED)
target_include_directories(opcodes::opcodes INTERFACE ${OPCODES_INCLUDE_DIR})
if(OPCODES_ARCHIVE)
  set(QUARNEL_OPCODES_WRAPPED ON)
  target_link_libraries(opcodes::opcodes INTERFACE ${OPCODES_ARCHIVE} ${BFD_LIBRARY})
else()
  target_link_libraries(opcodes::opcodes INTERFACE ${OPCODES_LIBRARY} ${BFD_LIBRARY})
endif()
