// A program on the sound engine, started by the tests from a folder of their own to show what a
// user sees when the decoding library is missing.
#include "shared/sound/BASSAPI.h"

#include <cstdio>

int main() {
    std::printf(BASS_CheckInitialize() ? "started\n" : "no library start\n");
    return 0;
}
