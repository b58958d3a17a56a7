#pragma once
// The class library's non-window classes in one include.

#include "platform/mfc/AfxColl.h"
#include "platform/mfc/AfxCore.h"
#include "platform/mfc/AfxFile.h"
#include "platform/mfc/AfxGeometry.h"
#include "platform/mfc/AfxInet.h"
#include "platform/mfc/AfxModule.h"
#include "platform/mfc/AfxMt.h"
#include "platform/mfc/AfxString.h"
