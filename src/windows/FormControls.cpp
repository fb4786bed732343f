/*
 * Provides the settings form's widgets, painted by hand in fixed colours: buttons, a switch, a
 * segmented picker and boxed sections of rows. Selection state stays with Qt's buttons and button
 * group, and the painting code just reads it. A segmented row measures its title and picker on
 * each resize and changes between one line and two. A section keeps its rows and their separators
 * in two lists of equal length, and watches the rows' show and hide events so that lines and box
 * follow what is shown.
 */
#include "windows/FormControls.h"

#include <QButtonGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace FormStyle {

QColor accent()
{
    return QColor(0, 122, 255);
}
// About half-opaque black, so the text takes on the tint of whatever lies behind it.
QColor secondaryText()
{
    return QColor(0, 0, 0, 128);
}
QColor separator()
{
    return QColor(0, 0, 0, 26);
}
QColor sectionFill()
{
    return QColor(255, 255, 255);
}
QColor windowFill()
{
    return QColor(236, 236, 236);
}

QLabel* secondaryLabel(const QString& text, bool wraps, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Starts from the label's own palette, so the other colour roles stay as they were; WindowText
    // is the one a label draws its text in.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, secondaryText());
    label->setPalette(palette);
    label->setWordWrap(wraps);
    return label;
}

} // namespace FormStyle

ProminentButton::ProminentButton(const QString& text, QWidget* parent)
    : QPushButton(text, parent)
{
    QFont medium = font();
    medium.setWeight(QFont::Medium);
    setFont(medium);
}

QColor ProminentButton::fill(bool pressed)
{
    return pressed ? QColor(0, 98, 204) : FormStyle::accent();
}

// Leaves the style's own button metrics out, since paintEvent draws without the style. The padding
// added here is what paintEvent takes off again around the title.
QSize ProminentButton::sizeHint() const
{
    const QFontMetrics metrics = fontMetrics();
    return { metrics.horizontalAdvance(text()) + 2 * horizontalPadding, metrics.height() + 2 * verticalPadding };
}

void ProminentButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor background = fill(isDown());
    QColor ink = Qt::white;
    if (!isEnabled()) {
        background.setAlphaF(0.45);
        ink.setAlphaF(0.8);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(background);
    p.drawRoundedRect(QRectF(rect()), radius, radius);
    // A ring only when focus came from the keyboard, as the other buttons do.
    if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
        // A pen of 2 centred on an outline inset by 1 covers the outer two points exactly, so
        // nothing is cut off at the widget's edge. The radius shrinks by the same 1 to stay
        // concentric with the background.
        p.setPen(QPen(QColor(0, 122, 255, 110), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), radius - 1, radius - 1);
    }
    // Needed in either case: the pen is still off after the background, or has the ring's colour.
    p.setPen(ink);
    p.drawText(rect().adjusted(horizontalPadding, verticalPadding, -horizontalPadding, -verticalPadding),
        Qt::AlignCenter | Qt::TextShowMnemonic, text());
}

Hairline::Hairline(QColor color, QWidget* parent)
    : QWidget(parent)
    , m_color(color)
{
    setFixedHeight(1);
}

void Hairline::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), m_color);
}

namespace {

// One segment of a segmented control: the row's ends are rounded, the
// segments share their borders, the chosen one is filled with the accent.
class Segment : public QAbstractButton {
public:
    static constexpr int radius = 6;

    // A lone segment is both first and last, and so gets all four corners rounded.
    Segment(const QString& text, bool first, bool last, QWidget* parent)
        : QAbstractButton(parent)
        , m_first(first)
        , m_last(last)
    {
        setText(text);
        setCheckable(true);
        QFont small = font();
        small.setPixelSize(12);
        setFont(small);
    }

    QSize sizeHint() const override
    {
        // The title with a space on either side, 3 by 10 points of padding
        // inside a border of one; the left one is shared with the segment
        // before. The height leaves a little more, as buttons do.
        const QFontMetrics metrics = fontMetrics();
        const int title = metrics.size(Qt::TextShowMnemonic, text()).width() + 2 * metrics.horizontalAdvance(u' ');
        return { title + 24 + (m_first ? 1 : 0), metrics.height() + 11 };
    }
    // Equal to the size hint, so a layout does not squeeze a segment below its title.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor border = isChecked() ? FormStyle::accent() : QColor(200, 200, 204);
        const QColor fill = isChecked() ? FormStyle::accent() : QColor(255, 255, 255);
        // Drawn one point wider on a side without a left border, so the
        // segment before draws the line they share.
        const QRectF outer = QRectF(rect()).adjusted(m_first ? 0 : -1, 0, 0, 0);
        // For a segment that is not the first, the outline starts at x = -1. Its left border
        // column falls outside this clip and the fill begins at 0, right after the border the
        // segment before draws.
        p.setClipRect(rect());
        p.setPen(Qt::NoPen);
        p.setBrush(border);
        p.drawPath(shape(outer));
        p.setBrush(fill);
        // Painted over the border shape one point further in, which leaves a one-point rim. The
        // inset of 1 turns the corner radius from 6 into 5, so the rim keeps its width round the
        // corners.
        p.drawPath(shape(outer.adjusted(1, 1, -1, -1), 1));
        QColor ink = isChecked() ? QColor(Qt::white) : QColor(29, 29, 31);
        if (!isEnabled())
            ink = QColor(160, 160, 160);
        p.setPen(ink);
        p.drawText(QRectF(rect()).adjusted(m_first ? 1 : 0, 1, -1, -1), Qt::AlignCenter, text());
    }

private:
    // The outline, rounded only at the row's ends.
    QPainterPath shape(const QRectF& r, qreal inset = 0) const
    {
        // A side with radius 0 skips its arcs, and the straight lines then meet in square corners.
        // The first of several segments has left = 6 and right = 0.
        const qreal left = m_first ? radius - inset : 0;
        const qreal right = m_last ? radius - inset : 0;
        QPainterPath path;
        // Runs clockwise from the end of the top left corner. Qt counts arc angles anticlockwise
        // from three o'clock, so a sweep of -90 turns clockwise: from 90 it leads from the top to
        // the right side. Each arc has to start where the line before it ends, or arcTo adds a
        // joining line.
        path.moveTo(r.left() + left, r.top());
        path.lineTo(r.right() - right, r.top());
        if (right > 0)
            path.arcTo(QRectF(r.right() - 2 * right, r.top(), 2 * right, 2 * right), 90, -90);
        path.lineTo(r.right(), r.bottom() - right);
        if (right > 0)
            path.arcTo(QRectF(r.right() - 2 * right, r.bottom() - 2 * right, 2 * right, 2 * right), 0, -90);
        path.lineTo(r.left() + left, r.bottom());
        if (left > 0)
            path.arcTo(QRectF(r.left(), r.bottom() - 2 * left, 2 * left, 2 * left), 270, -90);
        path.lineTo(r.left(), r.top() + left);
        if (left > 0)
            path.arcTo(QRectF(r.left(), r.top(), 2 * left, 2 * left), 180, -90);
        path.closeSubpath();
        return path;
    }

    bool m_first;
    bool m_last;
};

// The rounded white box of a form section, with a faint border.
class SectionBox : public QFrame {
public:
    explicit SectionBox(QWidget* parent)
        : QFrame(parent)
    {
        // Keeps the rows' layout off the one-point border that paintEvent draws.
        setContentsMargins(1, 1, 1, 1);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // The border is a full rounded box in faint black, then covered by the white one a point
        // smaller; radius 7 inside 8 keeps the rim even.
        p.setBrush(QColor(0, 0, 0, 20));
        p.drawRoundedRect(QRectF(rect()), 8, 8);
        p.setBrush(FormStyle::sectionFill());
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 7, 7);
    }
};

} // namespace

Toggle::Toggle(QWidget* parent)
    : QAbstractButton(parent)
{
    // Checkable makes the base class flip the state on a click, so painting only has to read
    // isChecked().
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void Toggle::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    // Half the height gives round ends. In a widget 22 high the track is 20, the radius 10 and the
    // knob 16, with 2 to spare above, below and at the end it rests against.
    const qreal radius = track.height() / 2;
    QColor fill = isChecked() ? FormStyle::accent() : QColor(0, 0, 0, 30);
    // Scales the alpha instead of setting it: the track of a switch that is off is already faint,
    // and a plain 0.45 would make it darker when disabled.
    if (!isEnabled())
        fill.setAlphaF(fill.alphaF() * 0.45);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(track, radius, radius);
    const qreal knob = track.height() - 4;
    const qreal x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
    // The same circle 0.6 lower, drawn first, so the knob covers all but a thin shadow along its
    // lower edge.
    p.setBrush(QColor(0, 0, 0, 40));
    p.drawEllipse(QRectF(x, track.top() + 2.6, knob, knob));
    p.setBrush(isEnabled() ? Qt::white : QColor(250, 250, 250));
    p.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
}

SegmentedControl::SegmentedControl(const QStringList& labels, QWidget* parent)
    : QWidget(parent)
    , m_group(new QButtonGroup(this))
{
    m_group->setExclusive(true);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (int i = 0; i < labels.size(); ++i) {
        auto* button = new Segment(labels[i], i == 0, i == labels.size() - 1, this);
        // The id is the label's index, which lets the clicked id and the checked id be passed on
        // as indices without a lookup.
        m_group->addButton(button, i);
        m_buttons.append(button);
        layout->addWidget(button);
    }
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // idClicked follows clicks, not setChecked(), so setSelectedIndex() does not emit selected()
    // and cannot set off a loop with a slot that calls it. Clicking the segment already chosen
    // does emit again.
    connect(m_group, &QButtonGroup::idClicked, this, &SegmentedControl::selected);
}

int SegmentedControl::selectedIndex() const
{
    // The group gives -1 when no segment is chosen, as after setSelectedIndex() with an index out
    // of range.
    return m_group->checkedId();
}

void SegmentedControl::setSelectedIndex(int index)
{
    if (index >= 0 && index < m_buttons.size()) {
        m_buttons[index]->setChecked(true);
        return;
    }
    // An exclusive group refuses to uncheck its checked button, so exclusivity is lifted while all
    // are cleared and must be restored afterwards, or several segments could be chosen at once.
    m_group->setExclusive(false);
    for (QAbstractButton* button : std::as_const(m_buttons))
        button->setChecked(false);
    m_group->setExclusive(true);
}

QStringList SegmentedControl::labels() const
{
    QStringList out;
    for (const QAbstractButton* button : m_buttons)
        out.append(button->text());
    return out;
}

SegmentedRow::SegmentedRow(const QString& title, const QStringList& labels, QWidget* parent)
    : QWidget(parent)
    , m_title(new QLabel(title, this))
    , m_picker(new SegmentedControl(labels, this))
    , m_layout(new QBoxLayout(QBoxLayout::LeftToRight, this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    // The row decides between its two layouts itself; the layout must not
    // hold it at the one-line width.
    m_layout->setSizeConstraint(QLayout::SetNoConstraint);
    arrange(true);
}

QSize SegmentedRow::minimumSizeHint() const
{
    // The width is that of the wider part even on one line, so that a parent can make the row
    // narrow enough for resizeEvent to stack it. With a title of 120 and a picker of 200 it is
    // 200, though one line takes 342. The height follows the present arrangement.
    const QSize title = m_title->minimumSizeHint();
    const QSize picker = m_picker->sizeHint();
    if (m_oneLine)
        return { std::max(title.width(), picker.width()), std::max(title.height(), picker.height()) };
    return { std::max(title.width(), picker.width()), title.height() + 6 + picker.height() };
}

QString SegmentedRow::title() const
{
    return m_title->text();
}

void SegmentedRow::arrange(bool oneLine)
{
    m_oneLine = oneLine;
    // Deletes just the layout items, spacers included. The title and picker are children of the
    // row and survive to be added again.
    while (m_layout->count() > 0)
        delete m_layout->takeAt(0);
    if (oneLine) {
        m_layout->setDirection(QBoxLayout::LeftToRight);
        m_layout->setSpacing(6);
        m_layout->addWidget(m_title, 0, Qt::AlignVCenter);
        m_layout->addStretch(1);
        m_layout->addSpacing(16);
        m_layout->addWidget(m_picker, 0, Qt::AlignVCenter);
    } else {
        m_layout->setDirection(QBoxLayout::TopToBottom);
        m_layout->setSpacing(6);
        m_layout->addWidget(m_title, 0, Qt::AlignLeft);
        m_layout->addWidget(m_picker, 0, Qt::AlignLeft);
    }
}

void SegmentedRow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Measured from the two widgets, not from the layout, so the answer is the same in both
    // arrangements and the row cannot flip back and forth at one width. The 16 and 6 repeat the
    // gap and spacing set in arrange() and have to change with them. A title of 120 and a picker
    // of 200 need 342: at 341 the row stacks.
    const int needed = m_title->sizeHint().width() + 16 + 6 + m_picker->sizeHint().width();
    const bool fits = needed <= width();
    if (fits != m_oneLine) {
        arrange(fits);
        // The stacked row is taller, so the parent layout has to ask for the size hints again.
        updateGeometry();
    }
}

QWidget* labelledRow(const QString& title, QWidget* control, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(title, row);
    label->setObjectName(QStringLiteral("rowTitle"));
    layout->addWidget(label, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    if (control) {
        // The row takes ownership, so the control is deleted with it. A null control leaves a row
        // with just its title.
        control->setParent(row);
        layout->addWidget(control, 0, Qt::AlignVCenter);
    }
    return row;
}

FormSection::FormSection(const QString& header, const QString& footer, QWidget* parent)
    : QWidget(parent)
    , m_box(new SectionBox(this))
    , m_rowsLayout(new QVBoxLayout(m_box))
{
    // The rows' layout in the initialiser list is built on m_box, so m_box has to be declared
    // before it in the class.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    if (!header.isEmpty()) {
        auto* title = new QLabel(header, this);
        title->setObjectName(QStringLiteral("sectionHeader"));
        QFont font = title->font();
        font.setBold(true);
        title->setFont(font);
        title->setContentsMargins(10, 0, 0, 0);
        layout->addWidget(title);
    }
    m_box->setObjectName(QStringLiteral("sectionBox"));
    m_rowsLayout->setContentsMargins(12, 4, 12, 4);
    m_rowsLayout->setSpacing(0);
    layout->addWidget(m_box);
    if (!footer.isEmpty()) {
        QLabel* note = FormStyle::secondaryLabel(footer, true, this);
        note->setObjectName(QStringLiteral("sectionFooter"));
        QFont font = note->font();
        // A footer in a 13 point font comes out at 11.96.
        font.setPointSizeF(font.pointSizeF() * 0.92);
        note->setFont(font);
        note->setContentsMargins(10, 0, 10, 0);
        layout->addWidget(note);
    }
}

void FormSection::addRow(QWidget* row)
{
    if (!m_rows.isEmpty()) {
        auto* line = new Hairline(QColor(0, 0, 0, 26), m_box);
        m_rowsLayout->addWidget(line);
        m_separators.append(line);
    } else {
        // m_separators[i] is the line above m_rows[i]. The first row has none, and the null entry
        // keeps the indices of the two lists in step.
        m_separators.append(nullptr);
    }
    row->setParent(m_box);
    // Replaces any margins the row had of its own.
    row->setContentsMargins(0, 7, 0, 7);
    // Lets a caller simply hide or show a row later; eventFilter then puts the separators right.
    row->installEventFilter(this);
    m_rowsLayout->addWidget(row);
    m_rows.append(row);
    updateSeparators();
}

void FormSection::removeRowsFrom(int index)
{
    // Works from the end, so indices below `index` keep their rows; 0 empties the section and an
    // index at or past the end removes nothing. `index` must not be negative. The rows are deleted
    // at once, so callers must drop their pointers to them.
    while (m_rows.size() > index) {
        // Both lists let go of their entries before anything is deleted, so neither holds a dead
        // pointer while the destructors run. The line is null for the first row, which delete
        // accepts.
        QWidget* row = m_rows.takeLast();
        QWidget* line = m_separators.takeLast();
        row->removeEventFilter(this);
        delete row;
        delete line;
    }
    updateSeparators();
}

void FormSection::updateSeparators()
{
    bool anyBefore = false;
    for (int i = 0; i < m_rows.size(); ++i) {
        // isHidden() asks about the row itself, not its ancestors. isVisible() would be false for
        // all rows until the window is shown, and the box would be hidden with them.
        const bool shown = !m_rows[i]->isHidden();
        // A line needs a shown row on both sides. With rows A hidden, B and C shown, the line
        // above B stays hidden and the one above C appears.
        if (m_separators[i])
            m_separators[i]->setVisible(shown && anyBefore);
        anyBefore = anyBefore || shown;
    }
    // Without a shown row the whole box goes, as it would otherwise remain as an empty white
    // strip.
    m_box->setVisible(anyBefore);
}

bool FormSection::eventFilter(QObject* watched, QEvent* event)
{
    // These two events report a change in the row's own state even while its parent is not
    // visible. updateSeparators() shows and hides only lines and the box, which are not watched
    // here, so it does not call itself again through this filter.
    if ((event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent)
        && m_rows.contains(static_cast<QWidget*>(watched)))
        updateSeparators();
    return QWidget::eventFilter(watched, event);
}
