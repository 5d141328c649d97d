# Relocations and the names of the places instructions lead to.

# A library whose dynamic symbols carry versions it defines itself.
set(VERSIONS_MAP ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/versions.map)
add_custom_command(OUTPUT ${FIXTURE_DIR}/libversioned.so
  COMMAND ${FIXTURE_CC} -O1 -shared -fPIC -Wl,--version-script=${VERSIONS_MAP} -o ${FIXTURE_DIR}/libversioned.so
          ${LIBRARY_C}
  DEPENDS ${LIBRARY_C} ${VERSIONS_MAP} VERBATIM)
add_custom_target(target_fixtures DEPENDS ${FIXTURE_DIR}/libversioned.so code_fixtures)

quarnel_test(core_targets test_targets.cpp elftables.h)
target_compile_definitions(core_targets PRIVATE QUARNEL_OBJDUMP="${OBJDUMP_FOR_CODE}"
                                                QUARNEL_INSPECT="$<TARGET_FILE:quarnel-inspect>")
add_dependencies(core_targets target_fixtures quarnel-inspect)
