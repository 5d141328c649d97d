# The presentation layer under the windows, tested without one.
quarnel_test(presentation test_presentation.cpp testsupport.h)
