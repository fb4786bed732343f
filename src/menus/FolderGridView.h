#pragma once

#include <QFont>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>

class FileOperations;
class IconSource;
class QScrollArea;

using ChooseEntry = std::function<void(const QUrl&)>;

// A folder's entries as a grid of large icons with names, sized once for the
// entries it is given: 5 columns of 92-point cells, 8 around them, scrolling
// past 384 points.
class FolderGridView : public QWidget {
    Q_OBJECT
public:
    static constexpr int cellSize = 92;
    static constexpr int columns = 5;
    static constexpr int margin = 8;
    static constexpr int maxVisibleHeight = 384;
    static constexpr int scrollerThreshold = 20; // more entries than this scroll

    FolderGridView(const QList<QUrl>& urls, ChooseEntry choose, const FileOperations& files, const IconSource& icons,
        QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QScrollArea* scrollArea() const { return m_scroll; }
    QWidget* content() const { return m_content; }

    // The grid's width and content height for n entries.
    static QSize contentSize(int n);

private:
    QScrollArea* m_scroll = nullptr;
    QWidget* m_content = nullptr;
};

// One entry of the grid: its icon, its name in two lines, its path as the
// tooltip; highlighted under the pointer; a click inside hands its URL on.
class FolderGridCell : public QWidget {
    Q_OBJECT
public:
    static constexpr int iconSize = 48;
    static constexpr int iconTop = 6;

    FolderGridCell(const QUrl& url, ChooseEntry choose, const QRect& frame, const FileOperations& files,
        const IconSource& icons, QWidget* parent);

    QUrl url() const { return m_url; }
    bool isHovered() const { return m_isHovered; }
    // The name as drawn, elided to fit.
    QString shownName() const;

    static QRectF highlightRect(const QRectF& bounds) { return bounds.adjusted(2, 2, -2, -2); }
    static QRect labelRect(int cellWidth) { return QRect(4, 56, cellWidth - 8, 30); }
    static QFont nameFont();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void setHovered(bool hovered);

    QUrl m_url;
    ChooseEntry m_choose;
    bool m_isHovered = false;
    QString m_name;
    QString m_shownName;
    QImage m_icon;
    QPixmap m_iconPixmap; // m_icon at its drawn size, made on first paint
};

// The text cut in the middle with an ellipsis so that it wraps into at most
// `lines` lines of `width` in `font`; the text itself when it fits.
QString middleElided(const QString& text, const QFont& font, qreal width, int lines);
