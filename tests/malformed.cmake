# Truncated, corrupted and hostile files: what the reader keeps of each, and the
# windows over the partial models.
quarnel_test(test_malformed test_malformed.cpp
  fixtures/malformed/elfimage.h fixtures/malformed/tinyelf.h)
