// Test hook: the environment variable WKX_TEST_FAIL_INIT lists modules whose
// initialise fails ("vad", or "vad=40002" for a chosen code, comma separated).
// Unset in production, it costs one getenv per module start-up.
#pragma once

// The code the named module's initialise must fail with, 0 when it runs
// normally; the default code is the module's own.
int wkx_test_init_fault(const char* module, int defaultCode);
