#pragma once
// How the program block gets its main form. The main form's library installs its factory before
// the program block runs; without one the program makes a plain placeholder form, so that the
// program starts, hands over, plays and shuts down all the same.
//
// The factory constructs the form with `Application` as its owner and runs its set-up (the
// registrations and the configuration load); the program block then makes it the application's
// main form, posts the deferred start-up message (WM_USER+3) to its window and runs the loop.
// The form's close runs the shut-down sequence (ZOLVProgram.h has the steps that belong to no
// form); the program frees the form after the loop, before the units finalize.
//
// Threading: main thread only.

#include "platform/vcl/Forms.h"

#include <functional>

using TZOLVMainFormFactory = std::function<TForm*()>;

void ZOLVSetMainFormFactory(TZOLVMainFormFactory factory);
// The factory installed, or nil.
const TZOLVMainFormFactory& ZOLVMainFormFactory();
