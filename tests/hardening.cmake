# The hardening summary: fixtures built with and without each hardening flag,
# the readers of the dynamic section and the notes, the summary in the windows,
# and the comparison of quarnel-inspect with readelf.

set(HARDENED_C ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/hardening/hardened.c)
set(TEXTREL_C ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/hardening/textrel.c)
# The plain build asks for no hardening the compiler may add by default.
set(PLAIN_FLAGS -O1 -U_FORTIFY_SOURCE -fno-stack-protector -fcf-protection=none)
set(HARDENING_FIXTURES)
function(hardening_fixture name source)
  add_custom_command(OUTPUT ${FIXTURE_DIR}/${name}
    COMMAND ${FIXTURE_CC} ${PLAIN_FLAGS} ${ARGN} -o ${FIXTURE_DIR}/${name} ${source}
    DEPENDS ${source} VERBATIM)
  set(HARDENING_FIXTURES ${HARDENING_FIXTURES} ${FIXTURE_DIR}/${name} PARENT_SCOPE)
endfunction()
hardening_fixture(hardening-plain ${HARDENED_C} -fPIE -pie -Wl,-z,norelro -Wl,-z,lazy)
hardening_fixture(hardening-nopie ${HARDENED_C} -fno-pie -no-pie)
hardening_fixture(hardening-relro ${HARDENED_C} -fPIE -pie -Wl,-z,relro -Wl,-z,lazy)
hardening_fixture(hardening-now ${HARDENED_C} -fPIE -pie -Wl,-z,relro -Wl,-z,now)
hardening_fixture(hardening-execstack ${HARDENED_C} -fPIE -pie -Wl,-z,execstack)
hardening_fixture(hardening-canary ${HARDENED_C} -fPIE -pie -fstack-protector-strong)
hardening_fixture(hardening-fortify ${HARDENED_C} -fPIE -pie -O2 -D_FORTIFY_SOURCE=2)
hardening_fixture(hardening-cet ${HARDENED_C} -fPIE -pie -fcf-protection -Wl,-z,ibt -Wl,-z,shstk)
hardening_fixture(hardening-rpath ${HARDENED_C} -fPIE -pie -Wl,-rpath,$ORIGIN/lib -Wl,--disable-new-dtags)
hardening_fixture(hardening-runpath ${HARDENED_C} -fPIE -pie -Wl,-rpath,$ORIGIN/lib -Wl,--enable-new-dtags)
hardening_fixture(libhardening.so ${TEXTREL_C} -shared -fPIC -Wl,-soname,libhardening.so.1 -Wl,-z,notext)
hardening_fixture(hardening-static ${HARDENED_C} -static -fstack-protector-strong -O2 -D_FORTIFY_SOURCE=2)
hardening_fixture(hardening-static-now ${HARDENED_C} -static -O2 -D_FORTIFY_SOURCE=2 -Wl,-z,relro -Wl,-z,now)
hardening_fixture(hardening-static-plain ${HARDENED_C} -static)
set(PRINTMAPS_C ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/hardening/printmaps.c)
hardening_fixture(printmaps-static ${PRINTMAPS_C} -static)
hardening_fixture(printmaps-static-now ${PRINTMAPS_C} -static -Wl,-z,relro -Wl,-z,now)
hardening_fixture(printmaps-now ${PRINTMAPS_C} -fPIE -pie -Wl,-z,relro -Wl,-z,now)
hardening_fixture(printmaps-lazy ${PRINTMAPS_C} -fPIE -pie -Wl,-z,relro -Wl,-z,lazy)
hardening_fixture(libdefinechk.so ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/hardening/definechk.c -shared -fPIC -O2)
hardening_fixture(hardening.o ${HARDENED_C} -c -fstack-protector-strong -O2 -D_FORTIFY_SOURCE=2
  -fcf-protection)
hardening_fixture(hardening-execstack.o ${HARDENED_C} -c -Wa,--execstack)

# SafeStack and CFI builds need clang (and, for CFI, a linker that takes LTO);
# they are made only where a trial build succeeds, and their test rows skip
# otherwise.
set(INDIRECT_C ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/hardening/indirect.c)
find_program(HARDENING_CLANG NAMES clang)
set(CLANG_HARDENING_FIXTURES)
function(clang_hardening_fixture name)
  if(NOT HARDENING_CLANG)
    return()
  endif()
  execute_process(COMMAND ${HARDENING_CLANG} ${ARGN} -o ${CMAKE_CURRENT_BINARY_DIR}/trial-${name} ${INDIRECT_C}
    RESULT_VARIABLE failed OUTPUT_QUIET ERROR_QUIET)
  if(failed)
    message(STATUS "Hardening fixture ${name}: clang cannot build it, its tests skip")
    return()
  endif()
  add_custom_command(OUTPUT ${FIXTURE_DIR}/${name}
    COMMAND ${HARDENING_CLANG} ${ARGN} -o ${FIXTURE_DIR}/${name} ${INDIRECT_C}
    DEPENDS ${INDIRECT_C} VERBATIM)
  set(CLANG_HARDENING_FIXTURES ${CLANG_HARDENING_FIXTURES} ${FIXTURE_DIR}/${name} PARENT_SCOPE)
endfunction()
clang_hardening_fixture(hardening-clang -O1)
clang_hardening_fixture(hardening-safestack -O1 -fsanitize=safe-stack)
clang_hardening_fixture(hardening-cfi -O1 -flto -fvisibility=hidden -fsanitize=cfi)
set(HARDENING_FIXTURES ${HARDENING_FIXTURES} ${CLANG_HARDENING_FIXTURES})
add_custom_target(hardening_fixtures DEPENDS ${HARDENING_FIXTURES} code_fixtures)

quarnel_test(core_hardening LIBRARY quarnel_widgets test_hardening.cpp windows_support.h gui_support.h)
add_dependencies(core_hardening hardening_fixtures)
if(NOT QUARNEL_FUZZ)
  target_compile_definitions(core_hardening PRIVATE QUARNEL_INSPECT="$<TARGET_FILE:quarnel-inspect>")
  add_dependencies(core_hardening quarnel-inspect)
endif()

# Item by item, quarnel-inspect's summary equals the one readelf's output gives.
# The tools are not built for fuzzing.
if(NOT QUARNEL_FUZZ)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_test(NAME core_hardening_readelf
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/inspect/readelf_hardening.py compare
            $<TARGET_FILE:quarnel-inspect> ${HARDENING_FIXTURES}
            ${FIXTURE_DIR}/pie ${FIXTURE_DIR}/nopie ${FIXTURE_DIR}/static ${FIXTURE_DIR}/object.o
            ${FIXTURE_DIR}/libshared.so ${FIXTURE_DIR}/stripped)
endif()
