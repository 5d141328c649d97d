# The worker budget: the count of threads, work that finishes when threads
# cannot start, and failures of the threads carried to their caller.
quarnel_test(core_workers test_workerbudget.cpp refusedallocations.cpp refusedallocations.h)
