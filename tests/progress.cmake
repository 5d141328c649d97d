# The progress dialog of a long open, driven by a slow job that polls it.
quarnel_test(shell_progress test_openprogress.cpp)
