#include "ui/detail/TurnedImage.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VARNET_TURNED_AVX2 1
#endif

namespace ui {
namespace {

constexpr qint64 one = 1 << 16;

// Four pixels weighted by sixteenths of a pixel each way, rounded down.
inline uint32_t interpolate16(uint32_t tl, uint32_t tr, uint32_t bl, uint32_t br, uint32_t dx, uint32_t dy)
{
    const uint32_t dxdy = dx * dy;
    const uint32_t wtl = 256 - 16 * dx - 16 * dy + dxdy, wtr = 16 * dx - dxdy, wbl = 16 * dy - dxdy, wbr = dxdy;
    const uint32_t rb
        = (tl & 0x00ff00ff) * wtl + (tr & 0x00ff00ff) * wtr + (bl & 0x00ff00ff) * wbl + (br & 0x00ff00ff) * wbr;
    const uint32_t ag = ((tl >> 8) & 0x00ff00ff) * wtl + ((tr >> 8) & 0x00ff00ff) * wtr + ((bl >> 8) & 0x00ff00ff) * wbl
        + ((br >> 8) & 0x00ff00ff) * wbr;
    return ((rb >> 8) & 0x00ff00ff) | (ag & 0xff00ff00);
}

struct Source {
    const uint32_t* bits;
    int stride; // in pixels
    int w, h;
};

inline uint32_t weight(int f)
{
    return uint32_t(((f & 0xffff) + 0x800) >> 12);
}

// Positions are held inside the picture: past its clear border all four
// pixels are clear (or weighted nothing), so a held position samples clear,
// as one outside would.
inline void sampleRow(const Source& s, int fx, int fy, int fdx, int fdy, uint32_t* out, int n)
{
    const int mostX = (s.w - 1) * int(one) - 1, mostY = (s.h - 1) * int(one) - 1;
    for (int k = 0; k < n; ++k, fx += fdx, fy += fdy) {
        const int x = std::clamp(fx, 0, mostX), y = std::clamp(fy, 0, mostY);
        const uint32_t* p = s.bits + qsizetype(y >> 16) * s.stride + (x >> 16);
        out[k] = interpolate16(p[0], p[1], p[s.stride], p[s.stride + 1], weight(x), weight(y));
    }
}

#ifdef VARNET_TURNED_AVX2
// The pixels at four places and their right neighbours.
__attribute__((target("avx2"))) inline __m256i fourPairs(const uint32_t* bits, const int* at)
{
    const auto two = [bits](int a, int b) __attribute__((target("avx2")))
    {
        const __m128i lo = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bits + a));
        return _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(lo), reinterpret_cast<const double*>(bits + b)));
    };
    return _mm256_inserti128_si256(_mm256_castsi128_si256(two(at[0], at[1])), two(at[2], at[3]), 1);
}

// Eight pixels a step, as sampleRow: the same sums, so the same pixels. Writes
// `n` rounded up to eight.
__attribute__((target("avx2"))) void sampleRowAvx2(
    const Source& s, int fx, int fy, int fdx, int fdy, uint32_t* out, int n)
{
    const __m256i steps = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    __m256i vfx = _mm256_add_epi32(_mm256_set1_epi32(fx), _mm256_mullo_epi32(steps, _mm256_set1_epi32(fdx)));
    __m256i vfy = _mm256_add_epi32(_mm256_set1_epi32(fy), _mm256_mullo_epi32(steps, _mm256_set1_epi32(fdy)));
    const __m256i stepX = _mm256_set1_epi32(8 * fdx), stepY = _mm256_set1_epi32(8 * fdy);
    const __m256i mostX = _mm256_set1_epi32((s.w - 1) * int(one) - 1),
                  mostY = _mm256_set1_epi32((s.h - 1) * int(one) - 1);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i stride = _mm256_set1_epi32(s.stride);
    const __m256i fraction = _mm256_set1_epi32(0xffff), half = _mm256_set1_epi32(0x800),
                  sixteen = _mm256_set1_epi32(16);
    // A pixel and its right neighbour, channel by channel.
    const __m256i pairs = _mm256_setr_epi8(
        0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15, 0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
    // The low and the high 16 bits of each 64-bit lane, four times.
    const __m256i low = _mm256_setr_epi8(
        0, 1, 0, 1, 0, 1, 0, 1, 8, 9, 8, 9, 8, 9, 8, 9, 0, 1, 0, 1, 0, 1, 0, 1, 8, 9, 8, 9, 8, 9, 8, 9);
    const __m256i high = _mm256_setr_epi8(
        2, 3, 2, 3, 2, 3, 2, 3, 10, 11, 10, 11, 10, 11, 10, 11, 2, 3, 2, 3, 2, 3, 2, 3, 10, 11, 10, 11, 10, 11, 10, 11);
    for (int k = 0; k < n; k += 8) {
        const __m256i cx = _mm256_min_epi32(_mm256_max_epi32(vfx, zero), mostX);
        const __m256i cy = _mm256_min_epi32(_mm256_max_epi32(vfy, zero), mostY);
        const __m256i at
            = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_srli_epi32(cy, 16), stride), _mm256_srli_epi32(cx, 16));
        const __m256i dx = _mm256_srli_epi32(_mm256_add_epi32(_mm256_and_si256(cx, fraction), half), 12);
        const __m256i dy = _mm256_srli_epi32(_mm256_add_epi32(_mm256_and_si256(cy, fraction), half), 12);
        // Bytes (16 - dx, dx) and words (16 - dy, dy).
        const __m256i wx = _mm256_or_si256(_mm256_sub_epi32(sixteen, dx), _mm256_slli_epi32(dx, 8));
        const __m256i wy = _mm256_or_si256(_mm256_sub_epi32(sixteen, dy), _mm256_slli_epi32(dy, 16));
        // Loaded one by one: a gather is slower on some processors.
        alignas(32) int i[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(i), at);
        const int below = s.stride;
        const __m256i top0 = fourPairs(s.bits, i), top1 = fourPairs(s.bits, i + 4);
        const __m256i bottom0 = fourPairs(s.bits + below, i), bottom1 = fourPairs(s.bits + below, i + 4);
        const __m256i wx0 = _mm256_shuffle_epi8(_mm256_cvtepu32_epi64(_mm256_castsi256_si128(wx)), low);
        const __m256i wx1 = _mm256_shuffle_epi8(_mm256_cvtepu32_epi64(_mm256_extracti128_si256(wx, 1)), low);
        const __m256i wy0 = _mm256_cvtepu32_epi64(_mm256_castsi256_si128(wy));
        const __m256i wy1 = _mm256_cvtepu32_epi64(_mm256_extracti128_si256(wy, 1));
        const __m256i t0 = _mm256_maddubs_epi16(_mm256_shuffle_epi8(top0, pairs), wx0);
        const __m256i t1 = _mm256_maddubs_epi16(_mm256_shuffle_epi8(top1, pairs), wx1);
        const __m256i b0 = _mm256_maddubs_epi16(_mm256_shuffle_epi8(bottom0, pairs), wx0);
        const __m256i b1 = _mm256_maddubs_epi16(_mm256_shuffle_epi8(bottom1, pairs), wx1);
        // At most 255 * 256 each: the sums fit 16 unsigned bits.
        const __m256i r0 = _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(t0, _mm256_shuffle_epi8(wy0, low)),
                                                 _mm256_mullo_epi16(b0, _mm256_shuffle_epi8(wy0, high))),
            8);
        const __m256i r1 = _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(t1, _mm256_shuffle_epi8(wy1, low)),
                                                 _mm256_mullo_epi16(b1, _mm256_shuffle_epi8(wy1, high))),
            8);
        _mm256_storeu_si256(
            reinterpret_cast<__m256i*>(out + k), _mm256_permute4x64_epi64(_mm256_packus_epi16(r0, r1), 0xd8));
        vfx = _mm256_add_epi32(vfx, stepX);
        vfy = _mm256_add_epi32(vfy, stepY);
    }
}

bool hasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

// The columns k of [0, n) whose position f + k * step may lie in [lo, hi),
// with a column to spare each side; `inverse` is 1 / step.
inline std::pair<int, int> columnsWithin(qint64 f, int step, double inverse, qint64 lo, qint64 hi, int n)
{
    if (step == 0)
        return f >= lo && f < hi ? std::pair { 0, n } : std::pair { 0, 0 };
    double a = double(lo - f) * inverse, b = double(hi - f) * inverse;
    if (step < 0)
        std::swap(a, b);
    // Whole parts without a library call; the spare column covers the rounding.
    a = std::clamp(a, -1.0, double(n) + 1);
    b = std::clamp(b, -1.0, double(n) + 1);
    const int from = std::clamp(int(a) - (a < int(a)) - 1, 0, n);
    const int to = std::clamp(int(b) + (b > int(b)) + 1, 0, n);
    return { from, std::max(from, to) };
}

} // namespace

QRect opaqueBounds(const QImage& img)
{
    int left = img.width(), right = -1, top = -1, bottom = -1;
    for (int y = 0; y < img.height(); ++y) {
        const auto* line = reinterpret_cast<const uint32_t*>(img.constScanLine(y));
        int x0 = 0;
        while (x0 < img.width() && line[x0] == 0)
            ++x0;
        if (x0 == img.width())
            continue;
        int x1 = img.width() - 1;
        while (line[x1] == 0)
            --x1;
        left = std::min(left, x0);
        right = std::max(right, x1);
        if (top < 0)
            top = y;
        bottom = y;
    }
    return top < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

void sampleTurned(
    const QImage& src, const QTransform& toSource, const QRect& area, int rowStart, QImage& out, QRect content)
{
    if (area.isEmpty() || src.width() < 2 || src.height() < 2)
        return;
    const Source s { reinterpret_cast<const uint32_t*>(src.constBits()), int(src.bytesPerLine() / 4), src.width(),
        src.height() };
    const int n = area.width();
    const int fdx = int(toSource.m11() * one), fdy = int(toSource.m12() * one);
    // A sample reaches pixels (x, y) to (x + 1, y + 1) of its position's whole part.
    content &= src.rect();
    const qint64 loX = (content.left() - 1) * one, hiX = (content.right() + 1) * one;
    const qint64 loY = (content.top() - 1) * one, hiY = (content.bottom() + 1) * one;
    const double inverseX = fdx ? 1.0 / fdx : 0, inverseY = fdy ? 1.0 / fdy : 0;
    // A picture filled to its clear border loses only the corners of its
    // bounds that way, about what finding them costs: its rows are sampled whole.
    const bool trimmed = content != src.rect().adjusted(1, 1, -1, -1);
#ifdef VARNET_TURNED_AVX2
    const bool avx2 = hasAvx2() && out.width() >= (n + 7) / 8 * 8;
#endif
    qint64 sampled = 0;
    for (int row = 0; row < area.height(); ++row) {
        auto* line = reinterpret_cast<uint32_t*>(out.scanLine(row));
        const qreal cx = rowStart + 0.5, cy = area.top() + row + 0.5;
        // Centres a half pixel up and left of the sample, in 16.16, stepped from
        // the same place whatever the clip, so that a clip cuts the same pixels.
        const qint64 skip = area.left() - rowStart;
        const int fx
            = int(std::floor(one * (toSource.m11() * cx + toSource.m21() * cy + toSource.dx())) - one / 2 + skip * fdx);
        const int fy
            = int(std::floor(one * (toSource.m12() * cx + toSource.m22() * cy + toSource.dy())) - one / 2 + skip * fdy);
        int from = 0, to = n;
        if (trimmed) {
            const auto [x0, x1] = columnsWithin(fx, fdx, inverseX, loX, hiX, n);
            const auto [y0, y1] = columnsWithin(fy, fdy, inverseY, loY, hiY, n);
            from = std::max(x0, y0);
            to = std::min(x1, y1);
        }
        if (content.isEmpty() || from >= to) {
            std::fill(line, line + n, 0u);
            continue;
        }
#ifdef VARNET_TURNED_AVX2
        if (avx2) {
            // From a multiple of eight, so that the rounded-up end stays within the row.
            from &= ~7;
            sampleRowAvx2(s, fx + from * fdx, fy + from * fdy, fdx, fdy, line + from, to - from);
        } else
#endif
            sampleRow(s, fx + from * fdx, fy + from * fdy, fdx, fdy, line + from, to - from);
        if (from > 0)
            std::fill(line, line + from, 0u);
        if (to < n)
            std::fill(line + to, line + n, 0u);
        sampled += to - from;
    }
    turnedPixels.fetch_add(sampled, std::memory_order_relaxed);
}

} // namespace ui
