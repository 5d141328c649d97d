// A header of the higher layer, which the lower one must not include.
