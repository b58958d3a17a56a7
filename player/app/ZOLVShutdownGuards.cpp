/*
 * Defines two process-wide flags, both false until other code sets them.
 */
#include "player/app/ZOLVShutdownGuards.h"

bool Closing = false;
bool SavingSettings = false;
