#pragma once
// ALSA for the sound stand-ins, opened at the first device list or PCM instead of when the
// program loads. The functions are libasound's own, called as asound::snd_…; a caller asks
// asound::Library().Open() first.

#include "platform/rtl/LateLibrary.h"

#include <alsa/asoundlib.h>

namespace asound {

inline rtl::LateLibrary& Library() {
    static rtl::LateLibrary library{"libasound.so.2"};
    return library;
}

ZOLV_LATE_FUNCTION(Library(), snd_device_name_free_hint)
ZOLV_LATE_FUNCTION(Library(), snd_device_name_get_hint)
ZOLV_LATE_FUNCTION(Library(), snd_device_name_hint)
ZOLV_LATE_FUNCTION(Library(), snd_lib_error_set_handler)
ZOLV_LATE_FUNCTION(Library(), snd_pcm_close)
ZOLV_LATE_FUNCTION(Library(), snd_pcm_drop)
ZOLV_LATE_FUNCTION(Library(), snd_pcm_hw_params)
ZOLV_LATE_FUNCTION(Library(), snd_pcm_hw_params_any)
ZOLV_LATE_FUNCTION(Library(), snd_pcm_hw_params_get_buffer_size)
ZOLV_LATE_FUNCTION(Library(), snd_pcm_hw_params_get_period_size)
ZOLV_LATE_FUNCTION(Library(), snd_pcm_hw_params_get_rate_max)
ZOLV_LATE_FUNCTION(Library(), snd_pcm_hw_params_get_rate_min)
ZOLV_LATE_FUNCTION(Library(), snd_pcm_hw_params_set_access)
ZOLV_LATE_FUNCTION(Library(), snd_pcm_hw_params_set_buffer_time_near)
ZOLV_LATE_FUNCTION(Library(), snd_pcm_hw_params_set_channels)
ZOLV_LATE_FUNCTION(Library(), snd_pcm_hw_params_set_format)
ZOLV_LATE_FUNCTION(Library(), snd_pcm_hw_params_set_period_time_near)
ZOLV_LATE_FUNCTION(Library(), snd_pcm_hw_params_set_rate)
ZOLV_LATE_FUNCTION(Library(), snd_pcm_hw_params_set_rate_resample)
ZOLV_LATE_FUNCTION(Library(), snd_pcm_hw_params_sizeof)
ZOLV_LATE_FUNCTION(Library(), snd_pcm_nonblock)
ZOLV_LATE_FUNCTION(Library(), snd_pcm_open)
ZOLV_LATE_FUNCTION(Library(), snd_pcm_prepare)
ZOLV_LATE_FUNCTION(Library(), snd_pcm_recover)
ZOLV_LATE_FUNCTION(Library(), snd_pcm_writei)

} // namespace asound
