# What the decoder reports of each instruction, against objdump, and the index
# of references built from it.
find_program(OBJDUMP_PROGRAM NAMES objdump REQUIRED)
quarnel_test(core_references test_references.cpp)
target_compile_definitions(core_references PRIVATE QUARNEL_OBJDUMP="${OBJDUMP_PROGRAM}")
if(NOT QUARNEL_FUZZ)
  target_compile_definitions(core_references PRIVATE QUARNEL_INSPECT="$<TARGET_FILE:quarnel-inspect>")
  add_dependencies(core_references quarnel-inspect)
endif()
