#pragma once
// The part of libcanberra the event sounds use, declared by hand: the library is loaded at run
// time where it is installed (tests/CanberraAbiTest.cpp checks these against <canberra.h>).
// Records the code never looks into are `void`.

#include <cstdint>

namespace x11::canberra {

using FinishCallback = void (*)(void* context, std::uint32_t id, int error, void* userdata);

struct Api {
    int (*context_create)(void** context);
    int (*context_destroy)(void* context);
    int (*proplist_create)(void** list);
    int (*proplist_destroy)(void* list);
    int (*proplist_sets)(void* list, const char* key, const char* value);
    int (*context_play_full)(void* context, std::uint32_t id, void* list, FinishCallback done,
                             void* userdata);
};

constexpr int kSuccess = 0, kNotFound = -9, kDisabled = -16;

} // namespace x11::canberra
