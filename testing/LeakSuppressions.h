#pragma once
// Leaks of system libraries that LeakSanitizer reports and that are not ours to mend, one list
// for every test binary, fuzz replay and fuzz target (each defines __lsan_default_suppressions
// from it: a program can hold only one, and it must be in the program itself):
// - glibc keeps the parsed LOCPATH for the life of the process;
// - fontconfig keeps parts of its parsed configuration for the life of the process (Pango's font
//   map holds it);
// - JACK's client library keeps its metadata store in Berkeley DB, which leaves its
//   environment's buffers behind when the server cannot be reached (a test client that starts
//   before the server is up);
// - libvorbisenc loses its setup when it refuses a mode (six channels at 48 kHz).
inline constexpr const char* kZolvLeakSuppressions = "leak:__argz_add_sep\n"
                                                     "leak:libfontconfig.so\n"
                                                     "leak:libdb-5.3.so\n"
                                                     "leak:vorbis_encode_setup_init\n";
