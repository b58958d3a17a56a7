#pragma once
// Integer messages between components: the dispatcher service and the hooks that answer.

#include "zolv/apiMessages.h"
