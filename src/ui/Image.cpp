#include "ui/Image.h"

#include "ui/Paint.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ui {

QImage ReadableImage::image() const
{
    if (!m_reader)
        return m_image;
    return m_reader->read ? m_reader->read() : QImage();
}

void ReadableImage::letGo() const
{
    if (m_reader && m_reader->letGo)
        m_reader->letGo();
}

namespace {

// Every set of levels alive, so that a still dock can shed what it holds for
// work that has stopped. Main thread only, as all drawing is.
std::vector<ImageLevels*>& allLevels()
{
    static std::vector<ImageLevels*> all;
    return all;
}

void enlist(ImageLevels* levels)
{
    allLevels().push_back(levels);
}

void delist(ImageLevels* levels)
{
    auto& all = allLevels();
    const auto it = std::find(all.begin(), all.end(), levels);
    if (it != all.end()) {
        *it = all.back();
        all.pop_back();
    }
}

} // namespace

ImageLevels::ImageLevels()
{
    enlist(this);
}

ImageLevels::ImageLevels(const ReadableImage& source)
    : m_source(source)
    , m_base(source.size())
{
    enlist(this);
}

// Listed as any set is, then every member as assigned, so the two never differ.
ImageLevels::ImageLevels(const ImageLevels& other)
    : ImageLevels()
{
    *this = other;
}

ImageLevels& ImageLevels::operator=(const ImageLevels& other)
{
    m_source = other.m_source;
    m_base = other.m_base;
    m_levels = other.m_levels;
    m_standIns = other.m_standIns;
    m_sourceHeld = other.m_sourceHeld;
    m_largest = other.m_largest;
    m_held = other.m_held;
    m_expected = other.m_expected;
    m_exact = other.m_exact;
    m_rest = other.m_rest;
    m_restLevel = other.m_restLevel;
    m_grown = other.m_grown;
    m_restMade = other.m_restMade;
    return *this;
}

ImageLevels::~ImageLevels()
{
    delist(this);
}

void ImageLevels::shedHeldLevels()
{
    for (ImageLevels* levels : allLevels()) {
        const size_t k = levels->m_held;
        if (k >= levels->m_levels.size())
            continue;
        if (levels->exact()) {
            // The picture kept for growing draws every size the resting level would.
            if (levels->servedByExact())
                for (size_t i = 0; i < levels->m_levels.size(); ++i)
                    levels->drop(i);
            continue;
        }
        // Only a reserve the held level is reduced from can make it again, or
        // one that draws every size the held level would.
        const size_t reserve = levels->reserveFor(k);
        if (reserve < k && reserve % 2 == 0 && !levels->m_levels[reserve].isNull()) {
            levels->drop(k);
            if (k % 2 == 1 && k + 1 < levels->m_levels.size())
                levels->drop(k + 1);
        } else if (levels->servedBy(k, reserve)) {
            levels->drop(k);
        }
    }
}

QImage ImageLevels::scaled(QSize size)
{
    if (m_source.isNull() || size.isEmpty())
        return {};
    if (aboveRest(size)) {
        if (const QImage grown = fromExact(size); !grown.isNull()) {
            keepOnly(m_restLevel);
            return grown.size() == size ? grown : areaScaled(grown, size);
        }
    }
    const size_t k = levelFor(size);
    QImage from;
    if (const QImage above = largestAbove(k); !above.isNull() && (isStandIn(k) || !canMake(k))) {
        // Its own level would take a read of the source: reduced in one step
        // from the largest level kept, as a stand-in for its level is.
        m_largest = std::min(m_largest, k);
        from = above;
    } else {
        from = atLeast(size);
    }
    if (from.isNull())
        return from;
    if (size == m_rest && from.size() == levelSize(k))
        m_restMade = true;
    // A size that holds is kept by the caller at exactly that size; of the levels
    // a resize went through only the one it came from stays.
    keepOnly(k);
    return from.size() == size ? from : areaScaled(from, size);
}

void ImageLevels::settle(QSize size)
{
    if (!m_source.isNull() && !size.isEmpty())
        keepOnly(levelFor(size));
}

void ImageLevels::expectAtMost(QSize size, QSize rest)
{
    if (!rest.isEmpty() && !size.isEmpty() && !m_source.isNull() && m_source.canReadAgain()) {
        // Only where the resting size's own level does not cover the largest,
        // and the source is larger still (else the source is what is kept).
        const QSize own = levelSize(levelFor(rest));
        const bool beyondOwn = size.width() > own.width() || size.height() > own.height();
        if (beyondOwn && size.width() < m_base.width() && size.height() < m_base.height()) {
            if (!exact() || size != m_exact.size() || rest != m_rest)
                makeExact(size, rest);
            return;
        }
    }
    const size_t expected = m_source.isNull() || size.isEmpty() ? size_t(-1) : levelFor(size);
    if (exact()) {
        m_exact = QImage();
        m_rest = QSize();
        m_restLevel = size_t(-1);
        m_expected = size_t(-1);
    }
    if (expected == m_expected)
        return;
    m_expected = expected;
    // Sizes drawn past the one told before need not be provided for again.
    m_largest = size_t(-1);
    if (m_held >= m_levels.size() || !m_source.canReadAgain())
        return;
    // A size holds: its reserve changes now, not in the middle of a sweep.
    level(reserveFor(m_held));
    keepOnly(m_held);
}

void ImageLevels::makeExact(QSize size, QSize rest)
{
    // Made as a fresh set makes the level that covers it, and reduced from
    // that once, so it is the same picture whatever was drawn before.
    m_exact = QImage();
    for (size_t i = 0; i < m_levels.size(); ++i) {
        if (isStandIn(i))
            drop(i);
    }
    // The resting level too, as a fresh set makes it, while the source is at
    // hand: an icon first drawn magnified rests as one first drawn at rest.
    const size_t k = levelFor(size);
    const size_t own = levelFor(rest);
    if (!(isKept(k) || canMake(k)) || !(isKept(own) || canMake(own)))
        level(0);
    const QImage from = level(k);
    level(own);
    m_exact = from.size() == size ? from : areaScaled(from, size);
    m_rest = rest;
    m_restLevel = own;
    m_grown = false;
    m_restMade = false;
    m_expected = size_t(-1);
    m_largest = size_t(-1);
    if (m_held < m_levels.size()) {
        keepOnly(m_held);
    } else if (isKept(0)) {
        // What is drawn until a size holds is made: the source goes now.
        drop(0);
        m_sourceHeld = false;
        m_source.letGo();
    }
}

QImage ImageLevels::fromExact(QSize size)
{
    if (size.width() > m_exact.width() || size.height() > m_exact.height()) {
        // Never stretched up: drawn larger, it is as if told that size.
        expectAtMost(size.expandedTo(m_exact.size()), m_rest);
        if (!exact())
            return {};
    }
    m_grown = true;
    return m_exact;
}

QImage ImageLevels::largestAbove(size_t k) const
{
    const size_t top = largestKept();
    if (top < k && !(exact() && isStandIn(top)))
        return m_levels[top];
    return exact() ? m_exact : QImage();
}

QImage ImageLevels::atLeast(QSize size)
{
    if (m_source.isNull() || size.isEmpty())
        return {};
    m_held = size_t(-1);
    if (aboveRest(size)) {
        // One bilinear draw of the picture kept for growing, where that skips
        // no pixel; nearer rest, from a level at least the size.
        const QImage grown = fromExact(size);
        if (!grown.isNull() && grown.width() <= 2 * size.width() && grown.height() <= 2 * size.height())
            return grown;
    }
    const size_t k = levelFor(size);
    m_largest = std::min(m_largest, k);
    const size_t from = drawnFrom(size, k);
    if (exact() && !isKept(from) && !canMake(from) && m_exact.width() <= 2 * size.width()
        && m_exact.height() <= 2 * size.height())
        return m_exact;
    const QImage made = level(from);
    const size_t reserve = reserveFor(k);
    // The reserve for a size told to come is made on the way down from the source.
    if (m_expected != size_t(-1) && reserve < from && !isKept(reserve) && canMake(reserve))
        level(reserve);
    // A source that can be read again is not kept beside a smaller level
    // made from it: a magnified icon holds a quarter of it while it resizes.
    if (from > 0 && reserve > 0 && m_source.canReadAgain() && !m_levels[0].isNull()) {
        drop(0);
        m_sourceHeld = false;
        m_source.letGo();
    }
    return made;
}

qsizetype ImageLevels::keptBytes() const
{
    qsizetype bytes = 0;
    for (size_t k = 0; k < m_levels.size(); ++k) {
        if (!m_levels[k].isNull() && !(k == 0 && m_sourceHeld))
            bytes += m_levels[k].sizeInBytes();
    }
    // The picture kept for growing may be a level itself.
    const auto shared = [this](const QImage& l) { return !l.isNull() && l.constBits() == m_exact.constBits(); };
    if (exact() && std::none_of(m_levels.cbegin(), m_levels.cend(), shared))
        bytes += m_exact.sizeInBytes();
    return bytes;
}

size_t ImageLevels::levelFor(QSize size) const
{
    // Of levels that come out the same size, the first. None lies between the
    // source and its half: made, it would cost a reduction of the whole source
    // that drawing from the source itself does without.
    size_t k = 0;
    for (size_t j = 2; j < 62; ++j) {
        const QSize next = levelSize(j);
        if (next.width() < size.width() || next.height() < size.height())
            break;
        if (next != levelSize(k))
            k = j;
        if (next == QSize(1, 1))
            break;
    }
    return k;
}

QSize ImageLevels::levelSize(size_t k) const
{
    // Half an octave apart: even levels are the source halved, odd ones lie
    // between, so a draw from the level at least its size shrinks it by at
    // most a factor of 1.42 (or draws it as it is).
    const size_t j = std::min<size_t>(k, 61);
    const double f = std::ldexp(j % 2 ? std::numbers::sqrt2 / 2 : 1.0, -int(j / 2));
    return QSize(std::max(1, int(std::ceil(m_base.width() * f))), std::max(1, int(std::ceil(m_base.height() * f))));
}

namespace {

// What a level is reduced from: the source halved, or the halved level just
// above an odd one. Always the same, so a level made again comes out the same,
// and a level and every level below it can be made from the even one above.
size_t parentOf(size_t k)
{
    return k % 2 ? k - 1 : k - 2;
}

// Whether a level of `above` pixels draws every size larger than `next` with
// one bilinear draw that skips no pixel.
bool servesWithinTwice(QSize above, QSize next)
{
    return above.width() <= 2 * (next.width() + 1) && above.height() <= 2 * (next.height() + 1);
}

} // namespace

bool ImageLevels::canMake(size_t k) const
{
    for (;; k = parentOf(k)) {
        if (isKept(k) && !isStandIn(k))
            return true;
        if (k == 0)
            return !m_source.canReadAgain();
    }
}

size_t ImageLevels::largestKept() const
{
    const auto kept = std::find_if(m_levels.cbegin(), m_levels.cend(), [](const QImage& l) { return !l.isNull(); });
    return kept == m_levels.cend() ? size_t(-1) : size_t(kept - m_levels.cbegin());
}

size_t ImageLevels::keptAbove(size_t k) const
{
    for (size_t j = std::min(k, m_levels.size()); j-- > 0;) {
        if (!m_levels[j].isNull())
            return j;
    }
    return size_t(-1);
}

size_t ImageLevels::drawnFrom(QSize size, size_t k) const
{
    // Rather than read the source again, a larger level kept serves if one
    // bilinear draw from it skips no pixel.
    if (isKept(k) || canMake(k))
        return k;
    const size_t j = keptAbove(k);
    if (j == size_t(-1))
        return k;
    const QSize above = m_levels[j].size();
    return above.width() <= 2 * size.width() && above.height() <= 2 * size.height() ? j : k;
}

QImage ImageLevels::level(size_t k)
{
    if (k >= m_levels.size())
        m_levels.resize(k + 1);
    if (m_levels[k].isNull()) {
        if (k == 0) {
            const QImage pixels = m_source.image();
            m_sourceHeld = pixels.format() == QImage::Format_ARGB32_Premultiplied;
            m_levels[0] = m_sourceHeld || pixels.isNull() ? pixels
                                                          : pixels.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        } else if (const QImage above = largestAbove(k); !above.isNull() && !canMake(parentOf(k))) {
            // Its parent would take a read of the source: a stand-in reduced in
            // one step from the largest level kept (below which lie only other
            // stand-ins), a little softer than its parent would make it.
            m_levels[k] = areaScaled(above, levelSize(k));
            m_standIns |= quint64(1) << k;
        } else if (const QImage parent = level(parentOf(k)); !parent.isNull()) {
            m_levels[k] = areaScaled(parent, levelSize(k));
        }
    }
    return m_levels[k];
}

size_t ImageLevels::reserveFor(size_t k) const
{
    // What a source read again would cost at each magnification is a level
    // kept: the one of the largest size told to come, or of a larger draw
    // than that; untold, the one a larger draw has needed, or until one has,
    // the halved level at least twice as large as the size's own (made on the
    // way down from the source), or failing that the largest level at hand above it.
    if (!m_source.canReadAgain())
        return k;
    if (exact())
        return std::min(k, m_restLevel);
    if (m_expected != size_t(-1))
        return std::min({ k, m_largest, m_expected });
    if (m_largest < k)
        return m_largest;
    const size_t up = k % 2 ? 3 : 2;
    const size_t twice = k > up ? k - up : 0;
    for (size_t i = twice; i < std::min(k, m_levels.size()); ++i) {
        if (!m_levels[i].isNull())
            return i;
    }
    return twice;
}

bool ImageLevels::servedBy(size_t k, size_t reserve) const
{
    // An even level and the odd one just above it kept for growing: that one
    // draws every size the even one would at no more than twice, and the even
    // one could not be made from it again anyway.
    return k % 2 == 0 && reserve + 1 == k && isKept(reserve) && m_source.canReadAgain()
        && servesWithinTwice(levelSize(reserve), levelSize(k + 1));
}

bool ImageLevels::servedByExact() const
{
    // Every size down to the level below the resting one in one draw of no
    // more than twice.
    return servesWithinTwice(m_exact.size(), levelSize(m_restLevel + 1));
}

void ImageLevels::keepOnly(size_t k)
{
    // The others are steps on the way down or sizes no longer drawn; the source
    // they come from stays with its owner, who may let go of it too. Below an
    // odd level of a source read again, the halved one stays if made: it
    // cannot be made from the odd one, and an icon shrinking back to rest
    // draws from it.
    m_held = k;
    if (exact()) {
        // The picture kept for growing stays; of the levels, those of the size
        // and of rest (with the halved one below each), until that picture
        // draws them all.
        const bool served = m_grown && m_restMade && servedByExact();
        auto withBelow = [](size_t i, size_t j) { return i == j || (j % 2 == 1 && i == j + 1); };
        for (size_t i = 0; i < m_levels.size(); ++i) {
            if (served || !(withBelow(i, k) || withBelow(i, m_restLevel)))
                drop(i);
        }
        m_sourceHeld = false;
        m_source.letGo();
        return;
    }
    const size_t reserve = reserveFor(k);
    const size_t below = k % 2 && m_source.canReadAgain() ? k + 1 : k;
    // An even level does not stay beside the odd one just above it that a
    // draw grew into; a reserve only told of waits for the dock to go still,
    // so that the size's own picture is made as before until it grows.
    const bool ownServed = servedBy(k, reserve) && (m_expected == size_t(-1) || m_largest <= reserve);
    for (size_t i = 0; i < m_levels.size(); ++i) {
        if (i != reserve && (ownServed || (i != k && i != below)))
            drop(i);
    }
    if (reserve != 0) {
        m_sourceHeld = false;
        m_source.letGo();
    }
}

} // namespace ui
