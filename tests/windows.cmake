# The windows of an open file.
quarnel_test(windows_inspection test_windows.cpp windows_support.h gui_support.h)
quarnel_test(windows_views test_windows_views.cpp windows_support.h gui_support.h)
quarnel_test(windows_open test_windows_open.cpp windows_support.h gui_support.h)
quarnel_test(windows_navigation test_navigation.cpp windows_support.h gui_support.h)
quarnel_test(windows_rowview test_rowview.cpp windows_support.h)
# Every row shows whole at twice the scale too.
add_test(NAME windows_rowview_scaled COMMAND windows_rowview rowsAreAsTallAsEveryKindNeeds)
set_tests_properties(windows_rowview_scaled PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_SCALE_FACTOR=2")
