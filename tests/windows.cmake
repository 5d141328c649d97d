# The windows of an open file and the hash tables they list.
quarnel_test(test_hash test_hash.cpp)
quarnel_test(test_windows test_windows.cpp windows_support.h)
quarnel_test(test_windows_views test_windows_views.cpp windows_support.h)
quarnel_test(test_windows_open test_windows_open.cpp windows_support.h)
quarnel_test(test_navigation test_navigation.cpp windows_support.h)
