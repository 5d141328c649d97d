# The parallel decoder against the driver decoding run after run.
quarnel_test(core_decodepool test_decodepool.cpp testshard.h SHARDS 4)
