// Leak-check suppressions built into every host program of a sanitizer build (tools, tests, fuzzers,
// benchmarks), so that a run from the shell reports the same as a run under ctest.
extern "C" const char* __lsan_default_suppressions() {
    // fontconfig keeps its configuration and caches, and SDL's session-bus connection (libdbus) lives, until
    // the process ends; both by design.
    return "leak:libfontconfig\n"
           "leak:libdbus-1.so\n";
}

// Matched suppressions are expected; listing them after every run would only hide real reports.
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
