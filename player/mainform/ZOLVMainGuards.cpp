// The shut-down guards for a program that has no program block of its own (the tests). Kept out
// of the unity batch: a program that defines them never pulls this object from the library.
#include "player/mainform/ZOLVMain.h"

bool Closing = false;
bool SavingSettings = false;
