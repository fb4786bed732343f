#include "ui/Image.h"

#include "ui/Paint.h"

#include <algorithm>
#include <cmath>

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

ImageLevels::ImageLevels(const ImageLevels& other)
    : m_source(other.m_source)
    , m_base(other.m_base)
    , m_levels(other.m_levels)
    , m_sourceHeld(other.m_sourceHeld)
    , m_largest(other.m_largest)
    , m_held(other.m_held)
{
    enlist(this);
}

ImageLevels& ImageLevels::operator=(const ImageLevels& other)
{
    m_source = other.m_source;
    m_base = other.m_base;
    m_levels = other.m_levels;
    m_sourceHeld = other.m_sourceHeld;
    m_largest = other.m_largest;
    m_held = other.m_held;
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
        const size_t reserve = levels->reserveFor(k);
        if (reserve < k && !levels->m_levels[reserve].isNull())
            levels->m_levels[k] = QImage();
    }
}

QImage ImageLevels::scaled(QSize size)
{
    const QImage from = atLeast(size);
    if (from.isNull())
        return from;
    // A size that holds is kept by the caller at exactly that size; of the levels
    // a resize went through only the one it came from stays.
    keepOnly(levelFor(size));
    return from.size() == size ? from : areaScaled(from, size);
}

void ImageLevels::settle(QSize size)
{
    if (!m_source.isNull() && !size.isEmpty())
        keepOnly(levelFor(size));
}

QImage ImageLevels::atLeast(QSize size)
{
    if (m_source.isNull() || size.isEmpty())
        return {};
    m_held = size_t(-1);
    const size_t k = levelFor(size);
    m_largest = std::min(m_largest, k);
    const QImage made = level(k);
    // A source that can be read again is not kept beside a smaller level
    // made from it: a magnified icon holds a quarter of it while it resizes.
    if (k > 0 && reserveFor(k) > 0 && m_source.canReadAgain() && !m_levels[0].isNull()) {
        m_levels[0] = QImage();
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
    return bytes;
}

size_t ImageLevels::levelFor(QSize size) const
{
    size_t k = 0;
    while (true) {
        const QSize next = levelSize(k + 1);
        if (next.width() < size.width() || next.height() < size.height() || next == levelSize(k))
            return k;
        ++k;
    }
}

QSize ImageLevels::levelSize(size_t k) const
{
    const double f = std::ldexp(1.0, -int(std::min<size_t>(k, 30)));
    return QSize(std::max(1, int(std::ceil(m_base.width() * f))), std::max(1, int(std::ceil(m_base.height() * f))));
}

QImage ImageLevels::level(size_t k)
{
    if (k >= m_levels.size())
        m_levels.resize(k + 1);
    if (m_levels[k].isNull()) {
        // Always made from the level above, so a level made again comes out the same.
        if (k == 0) {
            const QImage pixels = m_source.image();
            m_sourceHeld = pixels.format() == QImage::Format_ARGB32_Premultiplied;
            m_levels[0] = m_sourceHeld || pixels.isNull() ? pixels
                                                          : pixels.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        } else if (const QImage above = level(k - 1); !above.isNull()) {
            m_levels[k] = areaScaled(above, levelSize(k));
        }
    }
    return m_levels[k];
}

size_t ImageLevels::reserveFor(size_t k) const
{
    // What a source read again would cost at each magnification is a level
    // kept: the one above the size drawn (twice as large), or a larger one a
    // draw has needed before.
    return m_source.canReadAgain() ? std::min(m_largest, k > 0 ? k - 1 : 0) : k;
}

void ImageLevels::keepOnly(size_t k)
{
    // The others are steps on the way down or sizes no longer drawn; the source
    // they come from stays with its owner, who may let go of it too.
    m_held = k;
    const size_t reserve = reserveFor(k);
    for (size_t i = 0; i < m_levels.size(); ++i) {
        if (i != k && i != reserve)
            m_levels[i] = QImage();
    }
    if (reserve != 0) {
        m_sourceHeld = false;
        m_source.letGo();
    }
}

} // namespace ui
