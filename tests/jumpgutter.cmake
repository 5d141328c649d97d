# The jump arrows beside the disassembly's rows: which arrows the rows shown
# get, and a click on one.
quarnel_test(windows_jumpgutter test_jumpgutter.cpp windows_support.h gui_support.h)
