#pragma once
// The player's shut-down guards, shared by the program block and the main form: set once by the
// main form's close (the autosave and the tray's hover do nothing while set), and the
// re-entrancy guard of the full settings save.

extern bool Closing;
extern bool SavingSettings;
