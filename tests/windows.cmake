# The windows of an open file.
quarnel_test(windows_inspection test_windows.cpp windows_support.h gui_support.h)
quarnel_test(windows_views test_windows_views.cpp windows_support.h gui_support.h)
quarnel_test(windows_open test_windows_open.cpp windows_support.h gui_support.h)
quarnel_test(windows_navigation test_navigation.cpp windows_support.h gui_support.h)
