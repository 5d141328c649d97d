// A header of the lower layer, included as it may be.
