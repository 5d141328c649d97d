# The ELF reader, the value functions and name tables, the hash tables, the
# disassembly core and the instruction store.

# The reader's tests compare with pyelftools: take the first python that has it.
function(quarnel_has_pyelftools result candidate)
  execute_process(COMMAND ${candidate} -c "import elftools" RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
  if(NOT status EQUAL 0)
    set(${result} FALSE PARENT_SCOPE)
  endif()
endfunction()
find_program(ELF_ORACLE_PYTHON NAMES python3 NAMES_PER_DIR VALIDATOR quarnel_has_pyelftools REQUIRED)
find_program(OBJDUMP_PROGRAM NAMES objdump REQUIRED)

quarnel_test(core_values test_values.cpp)
quarnel_test(core_symbolentry test_symbolentry.cpp)
quarnel_test(core_hex test_hexnumber.cpp)
quarnel_test(core_reader test_reader.cpp elfbuilder.h)
quarnel_test(core_elffile test_elffile.cpp elfbuilder.h readelftables.h)
# The versioned library among the fixtures compared with readelf.
add_dependencies(core_elffile target_fixtures)
target_compile_definitions(core_reader PRIVATE QUARNEL_ELF_ORACLE="${ELF_ORACLE_PYTHON}")
quarnel_test(core_hash test_hash.cpp elfbuilder.h)
quarnel_test(core_disassembly test_disassembly.cpp testshard.h SHARDS 3)
# The stripped static program of the comparison with objdump.
add_dependencies(core_disassembly code_fixtures)
target_compile_definitions(core_disassembly PRIVATE QUARNEL_OBJDUMP="${OBJDUMP_PROGRAM}")
# Instructions filed in bulk into the instruction store's own blocks.
quarnel_test(core_store_blocks test_store_blocks.cpp)
