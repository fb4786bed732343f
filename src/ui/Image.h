#pragma once

#include <QImage>

#include <functional>
#include <memory>
#include <vector>

namespace ui {

// A picture that need not stay in memory: either an image held as given, or
// one its owner can read again (the same pixels) after letting go of them.
// Drawing code takes the pixels while it makes what it keeps (its reductions)
// and then lets go, so a large source is not held beside the small copies drawn.
class ReadableImage {
public:
    struct Reader {
        std::function<QImage()> read; // the pixels, read again when let go
        std::function<void()> letGo; // drops the owner's pixels if no one else holds them
        quint64 key = 0; // the same across reads
        QSize size;
        qreal devicePixelRatio = 1;
    };

    ReadableImage() = default;
    ReadableImage(const QImage& image) // held for as long as the handle lives
        : m_image(image)
    {
    }
    explicit ReadableImage(std::shared_ptr<const Reader> reader)
        : m_reader(std::move(reader))
    {
    }

    bool isNull() const { return m_reader ? m_reader->size.isEmpty() : m_image.isNull(); }
    quint64 cacheKey() const { return m_reader ? m_reader->key : m_image.cacheKey(); }
    QSize size() const { return m_reader ? m_reader->size : m_image.size(); }
    QSizeF deviceIndependentSize() const
    {
        return m_reader ? QSizeF(m_reader->size) / m_reader->devicePixelRatio : m_image.deviceIndependentSize();
    }
    bool canReadAgain() const { return m_reader != nullptr; }
    // The pixels; for a readable image, those its owner holds or a new read.
    QImage image() const;
    // Tells the owner that this user has what it needs of the pixels.
    void letGo() const;

private:
    QImage m_image;
    std::shared_ptr<const Reader> m_reader;
};

// One image and its reductions: its half, then each about 1/sqrt(2) of the
// one before (every other one the source halved), made once when first needed.
// A size is taken from the smallest level at least as large, so one bilinear
// draw never skips a pixel and an exact reduction averages at most two pixels
// each way. Once a size holds, only the level it came from is kept, with one
// to grow into: the level of the largest size a draw has needed, or until one
// has, the level of the largest size the caller said is to come, or failing
// that a halved one at least twice as large. A source that can be read again
// is let go as soon as a smaller level serves, so growing back to a size drawn
// before (a magnified icon) reads nothing again. Where a level would take a
// read, a kept one no more than twice the size serves instead, or failing that
// a stand-in reduced in one step from the largest one kept; so an icon back at
// rest from growing less than twice its size keeps only the level it grew into.
class ImageLevels {
public:
    ImageLevels();
    explicit ImageLevels(const ReadableImage& source);
    ImageLevels(const ImageLevels& other);
    ImageLevels& operator=(const ImageLevels& other);
    ~ImageLevels();
    // The source as given; what a cache of levels is keyed on.
    const ReadableImage& source() const { return m_source; }
    // The image at exactly `size` pixels.
    QImage scaled(QSize size);
    // The smallest level at least `size` (the source when none is), for one
    // bilinear draw while the size keeps changing.
    QImage atLeast(QSize size);
    // A size holds whose picture the caller has already: only what it comes
    // from is kept, as `scaled` would keep.
    void settle(QSize size);
    // The largest size it will be drawn at, where the caller knows it (an icon
    // magnified and lifted; empty for not known): what is kept for growing is
    // then the level that covers it, made while the source is at hand, not one
    // twice the size. Told a larger one once drawn, it makes that level at
    // once, reading the source if it must, so growing to it reads nothing.
    // Told its resting size too, a readable source keeps for growing a picture
    // of exactly the largest size instead, and draws every size above rest
    // from it: a size held is then the same picture however it was reached.
    void expectAtMost(QSize size, QSize rest = QSize());
    // Bytes of reductions (and converted copies of the source) held.
    qsizetype keptBytes() const;
    // Whether the source's own pixels are held here.
    bool holdsSource() const { return m_sourceHeld; }
    // For a dock gone still: every set whose size holds and that keeps, for
    // growing, a larger level its size's own is reduced from lets go of that
    // one, made again from it (no read of the source) when the size next changes.
    static void shedHeldLevels();

private:
    size_t levelFor(QSize size) const;
    QSize levelSize(size_t k) const;
    bool isKept(size_t k) const { return k < m_levels.size() && !m_levels[k].isNull(); }
    bool isStandIn(size_t k) const { return k < 64 && (m_standIns >> k & 1); }
    void drop(size_t k)
    {
        m_levels[k] = QImage();
        m_standIns &= ~(quint64(1) << k);
    }
    bool canMake(size_t k) const;
    size_t largestKept() const;
    size_t keptAbove(size_t k) const;
    size_t drawnFrom(QSize size, size_t k) const;
    QImage level(size_t k);
    void keepOnly(size_t k);
    size_t reserveFor(size_t k) const;
    bool servedBy(size_t k, size_t reserve) const;
    bool exact() const { return !m_exact.isNull(); }
    bool aboveRest(QSize size) const
    {
        return exact() && (size.width() > m_rest.width() || size.height() > m_rest.height());
    }
    bool servedByExact() const;
    void makeExact(QSize size, QSize rest);
    QImage fromExact(QSize size);
    QImage largestAbove(size_t k) const;

    ReadableImage m_source;
    QSize m_base;
    std::vector<QImage> m_levels; // [k] the source reduced k half octaves, premultiplied; null where not kept
    quint64 m_standIns = 0; // bit k: level k reduced from a larger kept one, not from its parent
    bool m_sourceHeld = false; // m_levels[0] is the source's own pixels
    size_t m_largest = size_t(-1); // the largest level (smallest index) drawn from
    size_t m_held = size_t(-1); // the level of the size that holds; -1 while resizing
    size_t m_expected = size_t(-1); // the level of the largest size to be drawn, when told
    QImage m_exact; // the largest size told, reduced once from the level that covers it; null when not kept
    QSize m_rest; // the resting size told with it: larger sizes are drawn from m_exact
    size_t m_restLevel = size_t(-1); // the level of m_rest
    bool m_grown = false; // a size above rest was drawn since m_exact was made
    bool m_restMade = false; // the resting picture was made from its level since then
};

} // namespace ui
