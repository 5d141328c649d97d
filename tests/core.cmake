# The ELF reader, the value functions and name tables, and the disassembly core.

# The reader's tests compare with pyelftools: take the first python that has it.
function(quarnel_has_pyelftools result candidate)
  execute_process(COMMAND ${candidate} -c "import elftools" RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
  if(NOT status EQUAL 0)
    set(${result} FALSE PARENT_SCOPE)
  endif()
endfunction()
find_program(ELF_ORACLE_PYTHON NAMES python3 NAMES_PER_DIR VALIDATOR quarnel_has_pyelftools REQUIRED)
find_program(OBJDUMP_PROGRAM NAMES objdump REQUIRED)

quarnel_test(test_values test_values.cpp)
quarnel_test(test_reader test_reader.cpp fixtures/core/tinyelf.h)
target_compile_definitions(test_reader PRIVATE QUARNEL_ELF_ORACLE="${ELF_ORACLE_PYTHON}")
quarnel_test(test_disassembly test_disassembly.cpp)
target_compile_definitions(test_disassembly PRIVATE QUARNEL_OBJDUMP="${OBJDUMP_PROGRAM}")
