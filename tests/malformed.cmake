# Truncated, corrupted and hostile files: what the reader keeps of each, and the
# windows over the partial models.
quarnel_test(malformed_input test_malformed.cpp elfbuilder.h hostilefiles.h gui_support.h testshard.h SHARDS 8)
if(NOT QUARNEL_FUZZ)
  target_compile_definitions(malformed_input PRIVATE QUARNEL_INSPECT="$<TARGET_FILE:quarnel-inspect>")
  add_dependencies(malformed_input quarnel-inspect)
endif()

# A library whose dynamic and hash tables are large next to one section header.
add_custom_command(OUTPUT ${FIXTURE_DIR}/libmanysymbols.so
  COMMAND ${FIXTURE_CC} -O1 -shared -fPIC -Wl,--hash-style=both -o ${FIXTURE_DIR}/libmanysymbols.so
          ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/malformed/manysymbols.c
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/malformed/manysymbols.c VERBATIM)
add_custom_target(malformed_fixtures DEPENDS ${FIXTURE_DIR}/libmanysymbols.so)
add_dependencies(malformed_input malformed_fixtures)
