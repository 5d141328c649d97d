# Instructions filed in bulk into the instruction store's own blocks.
quarnel_test(test_store_blocks test_store_blocks.cpp)
