// The ODBC driver manager and the SQLite driver keep memory after their last
// handle is freed, in modules unloaded by then, which the leak checker of the
// sanitizer build can neither name nor suppress: it is off for the ODBC
// tests. Unused in other builds.
extern "C" const char* __lsan_default_options() { return "detect_leaks=0"; }
