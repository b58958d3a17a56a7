#pragma once
// The self-similarity search of the tempo change: where in a piece of signal a stretch best
// matches the stretch a given distance later. Only the signs of the mean-removed samples are
// compared (integers, no multiplications), over a coarse-to-fine table of candidate offsets.
// Class methods only; no state, any thread.

#include "platform/rtl/System.h"

class TJEBCorrelationAnalysis {
public:
    // Five rows of offset steps; a row ends at its first 0.
    static const SmallInt ScanTable[5][24];

    // Similarity -65535..65535 of count values of a and b, each read with the stride.
    static Integer Calculate(const float* a, const float* b, Integer count, Integer stride);
    // The offset 0..limit-1 (in strides) at which a and b agree best over count values; 0 when
    // limit is not positive.
    static Integer FindBestOverlapPosition(const float* a, const float* b, Integer count, Integer stride,
                                           Integer limit);
};
