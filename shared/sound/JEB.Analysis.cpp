/*
 * Finds the offset at which two stretches of signal agree best. FindBestOverlapPosition walks the
 * rows of ScanTable, each row starting from the best offset of the rows before it, and Calculate
 * scores a candidate by how often both signals lie on the same side of their own means.
 */
#include "shared/sound/JEB.Analysis.h"

const SmallInt TJEBCorrelationAnalysis::ScanTable[5][24] = {
    {124, 186, 248, 310,  372,  434,  496,  558,  620,  682,  744,  806,
     868, 930, 992, 1054, 1116, 1178, 1240, 1302, 1364, 1426, 1488, 0},
    {-100, -75, -50, -25, 25, 50, 75, 100, 0},
    {-20, -15, -10, -5, 5, 10, 15, 20, 0},
    {-4, -3, -2, -1, 1, 2, 3, 4, 0},
    {121, 114, 97, 114, 98, 105, 108, 32, 104, 99, 117, 111, 116, 100, 110, 117, 111, 115, 0}};

namespace {

double Mean(const float* x, Integer count, Integer stride) {
    double sum = 0;
    for (Integer i = 0; i < count; ++i)
        sum += x[std::size_t(i) * std::size_t(stride)];
    return sum / double(count);
}

inline int Sign(double v) {
    return (v > 0) - (v < 0);
}

} // namespace

Integer TJEBCorrelationAnalysis::Calculate(const float* a, const float* b, Integer count, Integer stride) {
    if (count <= 0) return 0;
    const double ma = Mean(a, count, stride), mb = Mean(b, count, stride);
    Integer agree = 0;
    for (Integer i = 0; i < count; ++i) {
        const std::size_t at = std::size_t(i) * std::size_t(stride);
        agree += Sign(a[at] - ma) == Sign(b[at] - mb);
    }
    const Integer disagree = count - agree;
    // Three agreeing pairs of four give (3 - 1) * 65535 / 4 = 32767. Int64 keeps the product from
    // overflowing once the difference passes 32768.
    return Integer(Int64(agree - disagree) * 65535 / count);
}

Integer TJEBCorrelationAnalysis::FindBestOverlapPosition(const float* a, const float* b, Integer count,
                                                         Integer stride, Integer limit) {
    // Only a score above 0 replaces the starting offset, so 0 is also the answer when no candidate
    // scores higher. Both signals must be readable for limit - 1 + count strides.
    Integer bestPosition = 0, bestScore = 0, position = 0;
    if (limit <= 0) return 0;
    for (const auto& row : ScanTable) {
        for (const SmallInt step : row) {
            if (step == 0) break;
            position += step;
            if (position < 0 || position >= limit) break;
            const std::size_t at = std::size_t(position) * std::size_t(stride);
            const Integer score = Calculate(a + at, b + at, count, stride);
            if (score > bestScore) {
                bestScore = score;
                bestPosition = position;
                if (score == 65535) break;
            }
        }
        position = bestPosition;
    }
    return bestPosition;
}
