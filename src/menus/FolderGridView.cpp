/*
 * Lays a folder's entries out as a fixed grid of cells inside a scroll area, with each cell
 * drawing its own icon and name. Positions follow from the entry's index, and a cell loads its
 * icon and shortens its name once, when it is made. Measuring and painting use the same font,
 * width and wrap mode, so a name that was measured to fit two lines is also drawn in two. A click
 * ends in the cell's release handler, which calls its own copy of the callback.
 */
#include "menus/FolderGridView.h"

#include "platform/FileOperations.h"
#include "platform/IconSource.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace {

int lineCount(const QString& text, const QFont& font, qreal width)
{
    QTextLayout layout(text, font);
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int count = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width has to be set before the next createLine, since it decides how much text this
        // line takes and where the next one starts.
        line.setLineWidth(width);
        ++count;
    }
    layout.endLayout();
    return count;
}

// Never split a surrogate pair.
int headEnd(const QString& text, int n)
{
    // A cut between the two halves moves left here and right in tailStart, so the whole character
    // is dropped from either side.
    if (n > 0 && n < text.size() && text.at(n - 1).isHighSurrogate())
        --n;
    return n;
}

int tailStart(const QString& text, int n)
{
    if (n > 0 && n < text.size() && text.at(n).isLowSurrogate())
        ++n;
    return n;
}

} // namespace

QString middleElided(const QString& text, const QFont& font, qreal width, int lines)
{
    if (text.isEmpty() || lineCount(text, font, width) <= lines)
        return text;
    const QChar ellipsis(0x2026);
    // An odd character goes to the head: keeping 5 of "abcdefghij" takes 3 from the front and 2
    // from position 8, giving "abc…ij".
    auto candidate = [&](int kept) {
        const int head = headEnd(text, (kept + 1) / 2);
        const int tail = tailStart(text, text.size() - kept / 2);
        QString out = text.left(head);
        out.append(ellipsis);
        out.append(QStringView(text).mid(tail));
        return out;
    };
    // The most characters kept that still fit.
    int lo = 0, hi = int(text.size()) - 1;
    // Assumes that keeping fewer characters never needs more lines. The middle is rounded up so
    // that the range shrinks each time: with 3 and 4 left it tries 4, while rounding down would
    // try 3 forever. If nothing else fits, 0 remains and the result is the ellipsis alone.
    while (lo < hi) {
        const int mid = (lo + hi + 1) / 2;
        if (lineCount(candidate(mid), font, width) <= lines)
            lo = mid;
        else
            hi = mid - 1;
    }
    return candidate(lo);
}

// --- Grid -----------------------------------------------------------------------

QSize FolderGridView::contentSize(int n)
{
    // A negative count is taken as 0, which leaves just the margins, 16 by 16. For 7 entries 5
    // columns and (7 + 4) / 5 = 2 rows are used, so the size is 476 by 200; 3 entries are
    // narrower, 292 by 108.
    n = std::max(n, 0);
    const int used = std::min(n, columns);
    const int rows = (n + columns - 1) / columns;
    return QSize(used * cellSize + 2 * margin, rows * cellSize + 2 * margin);
}

FolderGridView::FolderGridView(
    const QList<QUrl>& urls, ChooseEntry choose, const FileOperations& files, const IconSource& icons, QWidget* parent)
    : QWidget(parent)
{
    const int n = int(urls.size());
    const QSize content = contentSize(n);
    setFixedSize(content.width(), std::min(maxVisibleHeight, content.height()));

    // Has no parent yet; setWidget below hands it, with its cells, to the scroll area.
    m_content = new QWidget;
    m_content->setFixedSize(content);
    m_content->setAutoFillBackground(false);
    for (int i = 0; i < n; ++i) {
        // Entry 7 falls in column 2 of row 1, so its cell starts at x = 192, y = 100.
        const QRect frame((i % columns) * cellSize + margin, (i / columns) * cellSize + margin, cellSize, cellSize);
        new FolderGridCell(urls.at(i), choose, frame, files, icons, m_content);
    }

    m_scroll = new QScrollArea(this);
    m_scroll->setGeometry(rect());
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(false);
    // The menu's own background shows through.
    m_scroll->setAutoFillBackground(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Agrees with the height limit: 20 entries make 4 rows, 4 * 92 + 16 = 384, which just fits,
    // and the 21st starts a fifth row. A change to the cell size, columns, margin or height needs
    // a new threshold.
    m_scroll->setVerticalScrollBarPolicy(n > scrollerThreshold ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    m_scroll->setWidget(m_content);
    // setWidget makes the content fill its background; the menu's shows instead.
    m_content->setAutoFillBackground(false);
}

QSize FolderGridView::sizeHint() const
{
    return size();
}

// --- Cell -----------------------------------------------------------------------

QFont FolderGridCell::nameFont()
{
    // Points are our pixels: at the display's own point size two lines of
    // names would not fit the 30-point label.
    QFont font = QApplication::font("QMenu");
    font.setPixelSize(11);
    return font;
}

FolderGridCell::FolderGridCell(const QUrl& url, ChooseEntry choose, const QRect& frame, const FileOperations& files,
    const IconSource& icons, QWidget* parent)
    : QWidget(parent)
    , m_url(url)
    , m_choose(std::move(choose))
{
    setGeometry(frame);
    const QString path = url.toLocalFile();
    setToolTip(path);
    m_icon = icons.iconForFile(path);
    m_name = files.displayName(path);
    // Done once because the cell keeps its size: a width of 92 leaves 84 for the text.
    m_shownName = middleElided(m_name, nameFont(), labelRect(frame.width()).width(), 2);
    setMouseTracking(false);
}

QString FolderGridCell::shownName() const
{
    return m_shownName;
}

void FolderGridCell::setHovered(bool hovered)
{
    // Repaints only when the state really changes.
    if (m_isHovered == hovered)
        return;
    m_isHovered = hovered;
    update();
}

void FolderGridCell::enterEvent(QEnterEvent*)
{
    setHovered(true);
}

void FolderGridCell::leaveEvent(QEvent*)
{
    setHovered(false);
}

void FolderGridCell::mousePressEvent(QMouseEvent* event)
{
    // Taken so that the release comes here and not to the menu.
    event->accept();
}

void FolderGridCell::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    // The widget that took the press also gets the release, wherever the pointer is by then, so
    // dragging out of the cell before letting go cancels the click.
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
        return;
    // The callback may close and delete the menu holding this cell.
    const ChooseEntry choose = m_choose;
    const QUrl url = m_url;
    if (choose)
        choose(url);
}

void FolderGridCell::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_isHovered) {
        QColor fill = palette().color(QPalette::Active, QPalette::WindowText);
        fill.setAlphaF(0.1);
        QPainterPath path;
        path.addRoundedRect(highlightRect(QRectF(rect())), 8, 8);
        p.fillPath(path, fill);
    }

    const qreal dpr = devicePixelRatioF();
    const int side = int(std::lround(iconSize * dpr));
    // A square icon's pixmap is reused until the display's scale changes: 48 points need 96 pixels
    // at a ratio of 2 and 48 at a ratio of 1.
    if (!m_icon.isNull() && (m_iconPixmap.isNull() || m_iconPixmap.width() != side)) {
        m_iconPixmap = QPixmap::fromImage(m_icon.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        m_iconPixmap.setDevicePixelRatio(dpr);
    }
    if (!m_iconPixmap.isNull())
        p.drawPixmap(QPointF((width() - iconSize) * 0.5, iconTop), m_iconPixmap);

    // Lines centred from the top of the label's box, two at most.
    const QRect box = labelRect(width());
    QTextLayout layout(m_shownName, nameFont());
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(box.width());
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    p.setPen(palette().color(QPalette::Active, QPalette::WindowText));
    // Keeps lines taller than usual from being drawn outside the label's 30 points.
    p.setClipRect(box);
    layout.draw(&p, box.topLeft());
}
