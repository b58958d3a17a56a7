#pragma once
// ASIO drivers. There is one, on JACK: `asio::RegisterDrivers` enters it in the registry as a
// driver's installer would (HKEY_LOCAL_MACHINE "software\asio\JACK" with its "clsid" and
// "description", and HKEY_CLASSES_ROOT "CLSID\{...}\InprocServer32" naming this library's file),
// and CoCreateInstance makes it (the interface identifier is the class identifier, as for every
// ASIO driver).
//
// The driver is a JACK client of the default server ($JACK_DEFAULT_SERVER). Its output channels
// are the server's physical playback ports, 32-bit float (ASIOSTFloat32LSB); the buffer size is
// the server's period and the only rate the server's. createBuffers registers one output port
// per channel, connected at start to its physical port; each JACK cycle calls bufferSwitch for
// the half the host fills next and copies that half to the port. JACK's server shutdown and
// buffer-size changes reach the host as kAsioResetRequest, rate changes as sampleRateDidChange,
// xruns as kAsioResyncRequest (each only when the host says it supports the selector).
//
// Threading: bufferSwitch runs on JACK's process thread, the messages on its notification
// thread; the other calls come from the host's threads, one at a time.

#include "platform/rtl/Interfaces.h"

#include <cstdint>

using ASIOError = std::int32_t;
using ASIOBool = std::int32_t;
using ASIOSampleRate = double;
using ASIOSampleType = std::int32_t;

constexpr ASIOBool ASIOFalse = 0;
constexpr ASIOBool ASIOTrue = 1;

constexpr ASIOError ASE_OK = 0;
constexpr ASIOError ASE_SUCCESS = 0x3f4847a0;
constexpr ASIOError ASE_NotPresent = -1000;
constexpr ASIOError ASE_HWMalfunction = -999;
constexpr ASIOError ASE_InvalidParameter = -998;
constexpr ASIOError ASE_InvalidMode = -997;
constexpr ASIOError ASE_SPNotAdvancing = -996;
constexpr ASIOError ASE_NoClock = -995;
constexpr ASIOError ASE_NoMemory = -994;

constexpr ASIOSampleType ASIOSTInt16MSB = 0;
constexpr ASIOSampleType ASIOSTInt24MSB = 1;
constexpr ASIOSampleType ASIOSTInt32MSB = 2;
constexpr ASIOSampleType ASIOSTFloat32MSB = 3;
constexpr ASIOSampleType ASIOSTFloat64MSB = 4;
constexpr ASIOSampleType ASIOSTInt32MSB16 = 8;
constexpr ASIOSampleType ASIOSTInt32MSB18 = 9;
constexpr ASIOSampleType ASIOSTInt32MSB20 = 10;
constexpr ASIOSampleType ASIOSTInt32MSB24 = 11;
constexpr ASIOSampleType ASIOSTInt16LSB = 16;
constexpr ASIOSampleType ASIOSTInt24LSB = 17;
constexpr ASIOSampleType ASIOSTInt32LSB = 18;
constexpr ASIOSampleType ASIOSTFloat32LSB = 19;
constexpr ASIOSampleType ASIOSTFloat64LSB = 20;
constexpr ASIOSampleType ASIOSTInt32LSB16 = 24;
constexpr ASIOSampleType ASIOSTInt32LSB18 = 25;
constexpr ASIOSampleType ASIOSTInt32LSB20 = 26;
constexpr ASIOSampleType ASIOSTInt32LSB24 = 27;

// asioMessage selectors.
constexpr std::int32_t kAsioSelectorSupported = 1;
constexpr std::int32_t kAsioEngineVersion = 2;
constexpr std::int32_t kAsioResetRequest = 3;
constexpr std::int32_t kAsioBufferSizeChange = 4;
constexpr std::int32_t kAsioResyncRequest = 5;
constexpr std::int32_t kAsioLatenciesChanged = 6;
constexpr std::int32_t kAsioSupportsTimeInfo = 7;
constexpr std::int32_t kAsioSupportsTimeCode = 8;
constexpr std::int32_t kAsioMMCCommand = 9;

struct ASIOChannelInfo {
    std::int32_t channel; // in: the channel's index
    ASIOBool isInput;     // in
    ASIOBool isActive;
    std::int32_t channelGroup;
    ASIOSampleType type;
    char name[32];
};

struct ASIOBufferInfo {
    ASIOBool isInput;
    std::int32_t channelNum;
    void* buffers[2]; // out: the two halves
};

struct ASIOTime;

struct ASIOCallbacks {
    void (*bufferSwitch)(std::int32_t doubleBufferIndex, ASIOBool directProcess);
    void (*sampleRateDidChange)(ASIOSampleRate rate);
    std::int32_t (*asioMessage)(std::int32_t selector, std::int32_t value, void* message, double* opt);
    ASIOTime* (*bufferSwitchTimeInfo)(ASIOTime* params, std::int32_t doubleBufferIndex,
                                      ASIOBool directProcess);
};

struct IASIO : IUnknown {
    ZOLV_INTERFACE(IASIO, "{6A2D5C1E-7F3B-4E8A-9C41-2B7D0E5F8A93}")
    virtual ASIOBool init(void* sysHandle) = 0;
    virtual void getDriverName(char* name) = 0; // up to 32 bytes
    virtual std::int32_t getDriverVersion() = 0;
    virtual void getErrorMessage(char* text) = 0; // up to 124 bytes
    virtual ASIOError start() = 0;
    virtual ASIOError stop() = 0;
    virtual ASIOError getChannels(std::int32_t* inputs, std::int32_t* outputs) = 0;
    virtual ASIOError getLatencies(std::int32_t* input, std::int32_t* output) = 0;
    virtual ASIOError getBufferSize(std::int32_t* minSize, std::int32_t* maxSize, std::int32_t* preferred,
                                    std::int32_t* granularity) = 0;
    virtual ASIOError canSampleRate(ASIOSampleRate rate) = 0;
    virtual ASIOError getSampleRate(ASIOSampleRate* rate) = 0;
    virtual ASIOError setSampleRate(ASIOSampleRate rate) = 0;
    virtual ASIOError getChannelInfo(ASIOChannelInfo* info) = 0;
    virtual ASIOError createBuffers(ASIOBufferInfo* infos, std::int32_t channels, std::int32_t bufferSize,
                                    ASIOCallbacks* callbacks) = 0;
    virtual ASIOError disposeBuffers() = 0;
    virtual ASIOError controlPanel() = 0;
    virtual ASIOError future(std::int32_t selector, void* opt) = 0;
    virtual ASIOError outputReady() = 0;
};

namespace asio {
// The JACK driver's class identifier (and interface identifier).
constexpr TGUID CLSID_JackAsio = IASIO::IID;
// Enters the drivers in the registry (idempotent).
void RegisterDrivers();
} // namespace asio
