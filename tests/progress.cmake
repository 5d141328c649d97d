# The progress dialog of a long open, driven by a slow job that polls it.
quarnel_test(test_openprogress test_openprogress.cpp)
