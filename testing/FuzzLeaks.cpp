// Compiled into every fuzz target: the leak suppressions of the tests, so that a target starts
// and runs without any given from outside.
#include "testing/LeakSuppressions.h"

extern "C" const char* __lsan_default_suppressions() {
    return kZolvLeakSuppressions;
}
