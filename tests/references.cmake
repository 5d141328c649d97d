# What the decoder reports of each instruction, against objdump, and the index
# of references built from it.
find_program(OBJDUMP_PROGRAM NAMES objdump REQUIRED)
quarnel_test(core_references test_references.cpp)
target_compile_definitions(core_references PRIVATE QUARNEL_OBJDUMP="${OBJDUMP_PROGRAM}")
if(NOT QUARNEL_FUZZ)
  target_compile_definitions(core_references PRIVATE QUARNEL_INSPECT="$<TARGET_FILE:quarnel-inspect>")
  add_dependencies(core_references quarnel-inspect)
endif()

# The strings of the data and string tables, listed and beside the code, as
# the command-line tool prints them.
if(NOT QUARNEL_FUZZ)
  quarnel_test(core_strings test_strings.cpp)
  target_compile_definitions(core_strings PRIVATE QUARNEL_OBJDUMP="${OBJDUMP_PROGRAM}"
                                                  QUARNEL_INSPECT="$<TARGET_FILE:quarnel-inspect>")
  add_dependencies(core_strings quarnel-inspect)
endif()
