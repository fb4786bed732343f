#include "windows/FormControls.h"

#include <QButtonGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

namespace FormStyle {

QColor accent()
{
    return QColor(0, 122, 255);
}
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
        p.setPen(QPen(QColor(0, 122, 255, 110), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), radius - 1, radius - 1);
    }
    p.setPen(ink);
    p.drawText(rect().adjusted(horizontalPadding, verticalPadding, -horizontalPadding, -verticalPadding),
        Qt::AlignCenter | Qt::TextShowMnemonic, text());
}

Toggle::Toggle(QWidget* parent)
    : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void Toggle::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    const qreal radius = track.height() / 2;
    QColor fill = isChecked() ? FormStyle::accent() : QColor(0, 0, 0, 30);
    if (!isEnabled())
        fill.setAlphaF(fill.alphaF() * 0.45);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(track, radius, radius);
    const qreal knob = track.height() - 4;
    const qreal x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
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
        auto* button = new QToolButton(this);
        button->setText(labels[i]);
        button->setCheckable(true);
        button->setAutoRaise(false);
        const bool first = i == 0;
        const bool last = i == labels.size() - 1;
        button->setStyleSheet(
            QStringLiteral("QToolButton { background: #ffffff; color: #1d1d1f; border: 1px solid #c8c8cc; %1 %2"
                           " padding: 3px 10px; font-size: 12px; }"
                           "QToolButton:checked { background: #007aff; color: white; border-color: #007aff; }"
                           "QToolButton:disabled { color: #a0a0a0; }")
                .arg(first ? QStringLiteral("border-top-left-radius: 6px; border-bottom-left-radius: 6px;")
                           : QStringLiteral("border-left: none;"),
                    last ? QStringLiteral("border-top-right-radius: 6px; border-bottom-right-radius: 6px;")
                         : QString()));
        m_group->addButton(button, i);
        m_buttons.append(button);
        layout->addWidget(button);
    }
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(m_group, &QButtonGroup::idClicked, this, &SegmentedControl::selected);
}

int SegmentedControl::selectedIndex() const
{
    return m_group->checkedId();
}

void SegmentedControl::setSelectedIndex(int index)
{
    if (index >= 0 && index < m_buttons.size()) {
        m_buttons[index]->setChecked(true);
        return;
    }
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
    const int needed = m_title->sizeHint().width() + 16 + 6 + m_picker->sizeHint().width();
    const bool fits = needed <= width();
    if (fits != m_oneLine) {
        arrange(fits);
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
        control->setParent(row);
        layout->addWidget(control, 0, Qt::AlignVCenter);
    }
    return row;
}

FormSection::FormSection(const QString& header, const QString& footer, QWidget* parent)
    : QWidget(parent)
    , m_box(new QFrame(this))
    , m_rowsLayout(new QVBoxLayout(m_box))
{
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
    m_box->setStyleSheet(QStringLiteral("#sectionBox { background: #ffffff; border: 1px solid rgba(0,0,0,0.08);"
                                        " border-radius: 8px; }"));
    m_rowsLayout->setContentsMargins(12, 4, 12, 4);
    m_rowsLayout->setSpacing(0);
    layout->addWidget(m_box);
    if (!footer.isEmpty()) {
        QLabel* note = FormStyle::secondaryLabel(footer, true, this);
        note->setObjectName(QStringLiteral("sectionFooter"));
        QFont font = note->font();
        font.setPointSizeF(font.pointSizeF() * 0.92);
        note->setFont(font);
        note->setContentsMargins(10, 0, 10, 0);
        layout->addWidget(note);
    }
}

void FormSection::addRow(QWidget* row)
{
    if (!m_rows.isEmpty()) {
        auto* line = new QFrame(m_box);
        line->setFixedHeight(1);
        line->setStyleSheet(QStringLiteral("background: rgba(0,0,0,0.1); border: none;"));
        m_rowsLayout->addWidget(line);
        m_separators.append(line);
    } else {
        m_separators.append(nullptr);
    }
    row->setParent(m_box);
    row->setContentsMargins(0, 7, 0, 7);
    row->installEventFilter(this);
    m_rowsLayout->addWidget(row);
    m_rows.append(row);
    updateSeparators();
}

void FormSection::removeRowsFrom(int index)
{
    while (m_rows.size() > index) {
        QWidget* row = m_rows.takeLast();
        QFrame* line = m_separators.takeLast();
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
        const bool shown = !m_rows[i]->isHidden();
        if (m_separators[i])
            m_separators[i]->setVisible(shown && anyBefore);
        anyBefore = anyBefore || shown;
    }
    m_box->setVisible(anyBefore);
}

bool FormSection::eventFilter(QObject* watched, QEvent* event)
{
    if ((event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent)
        && m_rows.contains(static_cast<QWidget*>(watched)))
        updateSeparators();
    return QWidget::eventFilter(watched, event);
}
