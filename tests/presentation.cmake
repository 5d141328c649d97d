# The presentation layer under the windows, tested without one.
quarnel_test(presentation test_presentation.cpp testsupport.h refusedallocations.cpp refusedallocations.h)
# The lanes of the jump arrows beside the rows, and where they lie in pixels.
quarnel_test(presentation_arrows test_jumparrows.cpp arrowends.h)
