# Relocations and the names of the places instructions lead to.

# A library whose dynamic symbols carry versions it defines itself.
set(VERSIONS_MAP ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/versions.map)
add_custom_command(OUTPUT ${FIXTURE_DIR}/libversioned.so
  COMMAND ${FIXTURE_CC} -O1 -shared -fPIC -Wl,--version-script=${VERSIONS_MAP} -o ${FIXTURE_DIR}/libversioned.so
          ${LIBRARY_C}
  DEPENDS ${LIBRARY_C} ${VERSIONS_MAP} VERBATIM)
# The naming rules at targets, assembled: linked with its code at a known
# address, so that a thread-local offset falls inside a function, and as an
# object for the large code model's relocations.
# A stripped copy names its targets by the versioned dynamic symbols.
set(NAMING_S ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/naming.s)
set(NAMING_MAP ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/naming.map)
add_custom_command(OUTPUT ${FIXTURE_DIR}/libnaming.so ${FIXTURE_DIR}/stripped-libnaming.so
  COMMAND ${FIXTURE_CC} -nostdlib -shared -Wl,--section-start=.text=0x10000 -Wl,--version-script=${NAMING_MAP}
          -o ${FIXTURE_DIR}/libnaming.so ${NAMING_S}
  COMMAND ${STRIP_PROGRAM} -o ${FIXTURE_DIR}/stripped-libnaming.so ${FIXTURE_DIR}/libnaming.so
  DEPENDS ${NAMING_S} ${NAMING_MAP} VERBATIM)
add_custom_command(OUTPUT ${FIXTURE_DIR}/naming.o
  COMMAND ${FIXTURE_CC} -c -o ${FIXTURE_DIR}/naming.o ${NAMING_S}
  DEPENDS ${NAMING_S} VERBATIM)
add_custom_target(target_fixtures DEPENDS ${FIXTURE_DIR}/libversioned.so ${FIXTURE_DIR}/libnaming.so
                                          ${FIXTURE_DIR}/naming.o code_fixtures)

quarnel_test(core_targets test_targets.cpp elftables.h testshard.h SHARDS 2)
target_compile_definitions(core_targets PRIVATE QUARNEL_OBJDUMP="${OBJDUMP_FOR_CODE}"
                                                QUARNEL_INSPECT="$<TARGET_FILE:quarnel-inspect>")
add_dependencies(core_targets target_fixtures quarnel-inspect)
