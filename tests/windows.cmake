# The windows of an open file.
quarnel_test(windows_inspection test_windows.cpp windows_support.h gui_support.h)
quarnel_test(windows_views test_windows_views.cpp windows_support.h gui_support.h)
quarnel_test(windows_open test_windows_open.cpp windows_support.h gui_support.h)
quarnel_test(windows_navigation test_navigation.cpp windows_support.h gui_support.h testshard.h
             refusedallocations.cpp refusedallocations.h SHARDS 5)
# An object whose calls lead to another section and to an undefined function.
add_dependencies(windows_navigation target_fixtures)
quarnel_test(windows_rowview test_rowview.cpp windows_support.h)
# Every row shows whole at twice the scale too.
add_test(NAME windows_rowview_scaled COMMAND windows_rowview rowsAreAsTallAsEveryKindNeeds)
set_tests_properties(windows_rowview_scaled PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_SCALE_FACTOR=2")
# "Show in Disassembly" reaches into an object built with a section per function
# and to a label without a type in the code.
set(CODELABEL_C ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/codelabel.c)
add_custom_command(OUTPUT ${FIXTURE_DIR}/codelabel
  COMMAND ${FIXTURE_CC} -O1 -fPIE -pie -o ${FIXTURE_DIR}/codelabel ${CODELABEL_C}
  DEPENDS ${CODELABEL_C} VERBATIM)
add_custom_target(showcode_fixtures DEPENDS ${FIXTURE_DIR}/codelabel)
quarnel_test(windows_showcode test_showcode.cpp shownwindows.h windows_support.h gui_support.h)
add_dependencies(windows_showcode code_fixtures showcode_fixtures)
