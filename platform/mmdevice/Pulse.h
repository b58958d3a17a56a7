/*
 * Gives the audio code one shared, late-opened handle on libpulse and a set of functions reached
 * through it under their own names. Types, enumerations and inline helpers such as
 * PA_CONTEXT_IS_GOOD come from the PulseAudio header at compile time and need no entry here.
 * Control runs from a successful Open on the handle to the pulse:: calls, so code that holds no
 * opened library must not reach one of them, not even to clean up.
 */
#pragma once
// PulseAudio for the audio-session stand-in, opened at the first endpoint, server or stream
// instead of when the program loads (it brings some thirty libraries with it, and the player
// shows its window before it plays). The functions are libpulse's own, called as pulse::pa_…;
// a caller asks pulse::Library().Open() first.

#include "platform/rtl/LateLibrary.h"

#include <pulse/pulseaudio.h>

namespace pulse {

// The static lives in an inline function, so the sources that include this header share one
// object, built at the first call, and C++ makes that first call thread-safe. One successful Open
// therefore serves them together.
inline rtl::LateLibrary& Library() {
    static rtl::LateLibrary library{"libpulse.so.0"};
    return library;
}

// A libpulse function called as pulse:: needs its own entry here. The list is kept in alphabetical
// order, which makes a missing name easy to spot.
ZOLV_LATE_FUNCTION(Library(), pa_channel_map_init_auto)
ZOLV_LATE_FUNCTION(Library(), pa_context_connect)
ZOLV_LATE_FUNCTION(Library(), pa_context_disconnect)
ZOLV_LATE_FUNCTION(Library(), pa_context_errno)
ZOLV_LATE_FUNCTION(Library(), pa_context_get_server_info)
ZOLV_LATE_FUNCTION(Library(), pa_context_get_sink_info_by_index)
ZOLV_LATE_FUNCTION(Library(), pa_context_get_sink_info_list)
ZOLV_LATE_FUNCTION(Library(), pa_context_get_state)
ZOLV_LATE_FUNCTION(Library(), pa_context_new_with_proplist)
ZOLV_LATE_FUNCTION(Library(), pa_context_set_state_callback)
ZOLV_LATE_FUNCTION(Library(), pa_context_set_subscribe_callback)
ZOLV_LATE_FUNCTION(Library(), pa_context_subscribe)
ZOLV_LATE_FUNCTION(Library(), pa_context_suspend_sink_by_name)
ZOLV_LATE_FUNCTION(Library(), pa_context_unref)
ZOLV_LATE_FUNCTION(Library(), pa_operation_get_state)
ZOLV_LATE_FUNCTION(Library(), pa_operation_unref)
ZOLV_LATE_FUNCTION(Library(), pa_proplist_free)
ZOLV_LATE_FUNCTION(Library(), pa_proplist_gets)
ZOLV_LATE_FUNCTION(Library(), pa_proplist_new)
ZOLV_LATE_FUNCTION(Library(), pa_proplist_sets)
ZOLV_LATE_FUNCTION(Library(), pa_stream_connect_playback)
ZOLV_LATE_FUNCTION(Library(), pa_stream_cork)
ZOLV_LATE_FUNCTION(Library(), pa_stream_disconnect)
ZOLV_LATE_FUNCTION(Library(), pa_stream_flush)
ZOLV_LATE_FUNCTION(Library(), pa_stream_get_buffer_attr)
ZOLV_LATE_FUNCTION(Library(), pa_stream_get_latency)
ZOLV_LATE_FUNCTION(Library(), pa_stream_get_sample_spec)
ZOLV_LATE_FUNCTION(Library(), pa_stream_get_state)
ZOLV_LATE_FUNCTION(Library(), pa_stream_new)
ZOLV_LATE_FUNCTION(Library(), pa_stream_set_state_callback)
ZOLV_LATE_FUNCTION(Library(), pa_stream_set_write_callback)
ZOLV_LATE_FUNCTION(Library(), pa_stream_unref)
ZOLV_LATE_FUNCTION(Library(), pa_stream_writable_size)
ZOLV_LATE_FUNCTION(Library(), pa_stream_write)
ZOLV_LATE_FUNCTION(Library(), pa_threaded_mainloop_free)
ZOLV_LATE_FUNCTION(Library(), pa_threaded_mainloop_get_api)
ZOLV_LATE_FUNCTION(Library(), pa_threaded_mainloop_lock)
ZOLV_LATE_FUNCTION(Library(), pa_threaded_mainloop_new)
ZOLV_LATE_FUNCTION(Library(), pa_threaded_mainloop_signal)
ZOLV_LATE_FUNCTION(Library(), pa_threaded_mainloop_start)
ZOLV_LATE_FUNCTION(Library(), pa_threaded_mainloop_stop)
ZOLV_LATE_FUNCTION(Library(), pa_threaded_mainloop_unlock)
ZOLV_LATE_FUNCTION(Library(), pa_threaded_mainloop_wait)

} // namespace pulse
