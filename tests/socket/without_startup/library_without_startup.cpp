// Stands in for a socket library that exports entries but no start-up.
extern "C" __attribute__((visibility("default"))) int connect(unsigned, const void*, int) { return -1; }
