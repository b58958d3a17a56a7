/* Visualizations: embedded ones draw into an area of the player's window that the host sizes
 * and feeds; custom ones receive the visual data and draw wherever they like. Both register as
 * extensions of IZOLVServiceVisualizations. Main thread only. */
#ifndef ZOLV_API_VISUALS_H
#define ZOLV_API_VISUALS_H

#include "apiObjects.h"

/* One frame of visual data (7176 bytes of 32-bit floats). */
typedef float TZOLVVisualDataSpectrum[256];
typedef float TZOLVVisualDataWaveform[512];
typedef struct TZOLVVisualData {
    float Peaks[2];
    TZOLVVisualDataSpectrum Spectrum[3];
    TZOLVVisualDataWaveform Waveform[2];
} TZOLVVisualData;
#ifdef __cplusplus
static_assert(sizeof(TZOLVVisualData) == 7176, "visual data layout");
#else
_Static_assert(sizeof(TZOLVVisualData) == 7176, "visual data layout");
#endif

/* Click buttons. */
#define ZOLV_VISUAL_BUTTON_LEFT 0
#define ZOLV_VISUAL_BUTTON_MIDDLE 1

/* A service that takes visualization extensions; no methods of its own. */
#define ZOLV_METHODS_IZOLVServiceVisualizations(M, S)
ZOLV_DECLARE_INTERFACE(IZOLVServiceVisualizations, IUnknown, "SrvVisual",
                       ('S', 'r', 'v', 'V', 'i', 's', 'u', 'a', 'l'))

/* GetName is asked once. Initialize comes when the area first has a positive size; Draw,
 * Click and Resize only after it answered S_OK; Finalize when it is stopped. DC is the
 * platform's device context; X and Y are pixels inside the area. */
#define ZOLV_METHODS_IZOLVExtensionEmbeddedVisualization(M, S)                                               \
    M(S, int32_t, GetFlags, (S * This))                                                                      \
    M(S, HRESULT, GetMaxDisplaySize, (S * This, int32_t * Width, int32_t * Height))                          \
    M(S, HRESULT, GetName, (S * This, IZOLVString * *Name))                                                  \
    M(S, HRESULT, Initialize, (S * This, int32_t Width, int32_t Height))                                     \
    M(S, void, Finalize, (S * This))                                                                         \
    M(S, void, Click, (S * This, int32_t X, int32_t Y, int32_t Button))                                      \
    M(S, void, Draw, (S * This, void* DC, const TZOLVVisualData* Data))                                      \
    M(S, void, Resize, (S * This, int32_t Width, int32_t Height))
ZOLV_DECLARE_INTERFACE(IZOLVExtensionEmbeddedVisualization, IUnknown, "ExtEmbdVis",
                       ('E', 'x', 't', 'E', 'm', 'b', 'd', 'V', 'i', 's'))

/* Draw is called with every frame. */
#define ZOLV_METHODS_IZOLVExtensionCustomVisualization(M, S)                                                 \
    M(S, int32_t, GetFlags, (S * This))                                                                      \
    M(S, void, Draw, (S * This, const TZOLVVisualData* Data))
ZOLV_DECLARE_INTERFACE(IZOLVExtensionCustomVisualization, IUnknown, "ExtCstmVis",
                       ('E', 'x', 't', 'C', 's', 't', 'm', 'V', 'i', 's'))

#endif /* ZOLV_API_VISUALS_H */
