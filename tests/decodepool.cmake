# The parallel decoder against the driver decoding run after run.
quarnel_test(test_decodepool test_decodepool.cpp)
