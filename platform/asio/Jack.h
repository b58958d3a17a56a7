#pragma once
// JACK for the ASIO stand-in, opened when the driver is first made instead of when the program
// loads. The functions are libjack's own, called as jack::jack_…; a caller asks
// jack::Library().Open() first.

#include "platform/rtl/LateLibrary.h"

#include <jack/jack.h>

namespace jack {

inline rtl::LateLibrary& Library() {
    static rtl::LateLibrary library{"libjack.so.0"};
    return library;
}

ZOLV_LATE_FUNCTION(Library(), jack_activate)
ZOLV_LATE_FUNCTION(Library(), jack_client_close)
ZOLV_LATE_FUNCTION(Library(), jack_client_open)
ZOLV_LATE_FUNCTION(Library(), jack_connect)
ZOLV_LATE_FUNCTION(Library(), jack_deactivate)
ZOLV_LATE_FUNCTION(Library(), jack_free)
ZOLV_LATE_FUNCTION(Library(), jack_get_buffer_size)
ZOLV_LATE_FUNCTION(Library(), jack_get_ports)
ZOLV_LATE_FUNCTION(Library(), jack_get_sample_rate)
ZOLV_LATE_FUNCTION(Library(), jack_on_shutdown)
ZOLV_LATE_FUNCTION(Library(), jack_port_by_name)
ZOLV_LATE_FUNCTION(Library(), jack_port_connected_to)
ZOLV_LATE_FUNCTION(Library(), jack_port_get_buffer)
ZOLV_LATE_FUNCTION(Library(), jack_port_get_latency_range)
ZOLV_LATE_FUNCTION(Library(), jack_port_name)
ZOLV_LATE_FUNCTION(Library(), jack_port_register)
ZOLV_LATE_FUNCTION(Library(), jack_port_unregister)
ZOLV_LATE_FUNCTION(Library(), jack_set_buffer_size_callback)
ZOLV_LATE_FUNCTION(Library(), jack_set_error_function)
ZOLV_LATE_FUNCTION(Library(), jack_set_info_function)
ZOLV_LATE_FUNCTION(Library(), jack_set_process_callback)
ZOLV_LATE_FUNCTION(Library(), jack_set_sample_rate_callback)
ZOLV_LATE_FUNCTION(Library(), jack_set_xrun_callback)

} // namespace jack
