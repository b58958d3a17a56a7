// fontconfig keeps parts of its parsed configuration for the life of the process; test binaries
// that draw text need this suppression of their own (one definition per binary).
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
