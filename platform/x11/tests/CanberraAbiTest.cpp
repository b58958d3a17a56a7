// The event sounds' hand-declared libcanberra interface against canberra.h, checked while
// compiling.

#include "platform/x11/X11Canberra.h"
#include "testing/AbiCheck.h"

#include <canberra.h>

namespace {

using x11::canberra::Api;

// There is nothing to run here: if a result code, the finish callback or one of the listed
// functions no longer matches the installed header, the build stops, instead of a call going wrong
// once the library is in use.
static_assert(x11::canberra::kSuccess == CA_SUCCESS && x11::canberra::kNotFound == CA_ERROR_NOTFOUND &&
              x11::canberra::kDisabled == CA_ERROR_DISABLED);
ZOLV_ABI_CHECK_CALLBACK(x11::canberra::FinishCallback, ca_finish_callback_t);
ZOLV_ABI_CHECK(Api::context_create, ca_context_create);
ZOLV_ABI_CHECK(Api::context_destroy, ca_context_destroy);
ZOLV_ABI_CHECK(Api::proplist_create, ca_proplist_create);
ZOLV_ABI_CHECK(Api::proplist_destroy, ca_proplist_destroy);
ZOLV_ABI_CHECK(Api::proplist_sets, ca_proplist_sets);
ZOLV_ABI_CHECK(Api::context_play_full, ca_context_play_full);

} // namespace
