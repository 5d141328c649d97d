# The file's bytes: the region map, what a byte belongs to (against readelf and
# objdump), the commands that print them, and the byte view.
# Read before the lists that find it too: the lists are taken in name order.
find_program(OBJDUMP_PROGRAM NAMES objdump REQUIRED)
quarnel_test(core_byteplaces test_byteplaces.cpp elfbuilder.h)
target_compile_definitions(core_byteplaces PRIVATE QUARNEL_OBJDUMP="${OBJDUMP_PROGRAM}"
                                                   QUARNEL_INSPECT="$<TARGET_FILE:quarnel-inspect>")
add_dependencies(core_byteplaces quarnel-inspect)
quarnel_test(windows_byteview test_byteview.cpp shownwindows.h windows_support.h gui_support.h
             refusedallocations.cpp refusedallocations.h)
