# The readers of the unwind table, the PLT and Go's function table, the map of a section's code into
# named entries, and the comparison of the disassembly with objdump.

find_program(FIXTURE_CXX NAMES g++ c++ REQUIRED)
find_program(READELF_PROGRAM NAMES readelf REQUIRED)
find_program(STRIP_PROGRAM NAMES strip REQUIRED)
set(INLINE_CPP ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/inline.cpp)
set(IFUNC_C ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/ifunc.c)

# Files of the kinds these readers meet besides the shared fixtures: PLTs built
# for immediate binding and for indirect branch tracking (.plt.sec, 16-byte
# .plt.got), a PLT entry relocated without a symbol, and C++ with exception
# tables and COMDAT groups.
set(CODE_FIXTURES)
function(code_fixture name compiler source)
  add_custom_command(OUTPUT ${FIXTURE_DIR}/${name}
    COMMAND ${compiler} -O1 ${ARGN} -o ${FIXTURE_DIR}/${name} ${source}
    DEPENDS ${source} VERBATIM)
  set(CODE_FIXTURES ${CODE_FIXTURES} ${FIXTURE_DIR}/${name} PARENT_SCOPE)
endfunction()
code_fixture(pienow ${FIXTURE_CC} ${PROGRAM_C} -fPIE -pie -Wl,-z,now)
code_fixture(pieibt ${FIXTURE_CC} ${PROGRAM_C} -fPIE -pie -fcf-protection -Wl,-z,ibtplt)
code_fixture(pieibtnow ${FIXTURE_CC} ${PROGRAM_C} -fPIE -pie -fcf-protection -Wl,-z,ibtplt -Wl,-z,now)
code_fixture(libsharedibt.so ${FIXTURE_CC} ${LIBRARY_C} -shared -fPIC -fcf-protection -Wl,-z,ibtplt)
code_fixture(ifunc ${FIXTURE_CC} ${IFUNC_C} -fPIE -pie)
code_fixture(ifuncnopie ${FIXTURE_CC} ${IFUNC_C} -fno-pie -no-pie)
code_fixture(libinline.so ${FIXTURE_CXX} ${INLINE_CPP} -shared -fPIC)
code_fixture(inline.o ${FIXTURE_CXX} ${INLINE_CPP} -c -ffunction-sections)

# Stripped copies of the files the comparison with objdump runs on.
foreach(name nopie static libshared.so inline.o)
  add_custom_command(OUTPUT ${FIXTURE_DIR}/stripped-${name}
    COMMAND ${STRIP_PROGRAM} -o ${FIXTURE_DIR}/stripped-${name} ${FIXTURE_DIR}/${name}
    DEPENDS ${FIXTURE_DIR}/${name} VERBATIM)
  list(APPEND CODE_FIXTURES ${FIXTURE_DIR}/stripped-${name})
endforeach()
add_custom_target(code_fixtures DEPENDS ${CODE_FIXTURES} quarnel_fixtures)

quarnel_test(core_unwind test_unwind.cpp elfbuilder.h elftables.h)
target_compile_definitions(core_unwind PRIVATE QUARNEL_READELF="${READELF_PROGRAM}")
add_dependencies(core_unwind code_fixtures)

find_program(OBJDUMP_FOR_CODE NAMES objdump REQUIRED)
quarnel_test(core_plt test_plt.cpp elfbuilder.h elftables.h)
target_compile_definitions(core_plt PRIVATE QUARNEL_OBJDUMP="${OBJDUMP_FOR_CODE}")
add_dependencies(core_plt code_fixtures)

quarnel_test(core_codemap test_codemap.cpp)
# The reader of Go's function table, on hand-built tables and the Go fixture.
quarnel_test(core_gopclntab test_gopclntab.cpp gotable.h elfbuilder.h)

# The comparison with objdump over every kind of file and a stripped copy of
# each: at least 99% of objdump's instructions (padding aside) in every file,
# 99.5% in all, and none that differs.
set(QUARNEL_COVERAGE_MIN_FILE 99)
set(QUARNEL_COVERAGE_MIN_TOTAL 99.5)
set(COVERAGE_FILES)
foreach(name pie nopie libshared.so static inline.o datatable
             stripped stripped-nopie stripped-libshared.so stripped-static stripped-inline.o)
  list(APPEND COVERAGE_FILES ${FIXTURE_DIR}/${name})
endforeach()
# The tools are not built for fuzzing.
if(NOT QUARNEL_FUZZ)
  add_test(NAME core_objcompare
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/coverage/check_objcompare.sh $<TARGET_FILE:objcompare>
            ${OBJDUMP_FOR_CODE} ${QUARNEL_COVERAGE_MIN_FILE} ${QUARNEL_COVERAGE_MIN_TOTAL} ${COVERAGE_FILES})
  set_tests_properties(core_objcompare PROPERTIES TIMEOUT 300)
endif()
