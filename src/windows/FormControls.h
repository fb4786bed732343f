#pragma once

#include <QAbstractButton>
#include <QFrame>
#include <QList>
#include <QPushButton>
#include <QStringList>
#include <QWidget>

#include <functional>

class QBoxLayout;
class QButtonGroup;
class QLabel;
class QVBoxLayout;

// The small kit the settings and welcome windows are made of: a grouped form
// of rounded sections with hairlines between rows, switches, segmented
// pickers, and the system's colours.
namespace FormStyle {
QColor accent();
QColor secondaryText();
QColor separator();
QColor sectionFill();
QColor windowFill();
// A label in the secondary style, optionally wrapping.
QLabel* secondaryLabel(const QString& text, bool wraps = false, QWidget* parent = nullptr);
} // namespace FormStyle

// The window's main action: white text on a rounded accent fill, darker while
// pressed. Painted here rather than by a style sheet, which would bring the
// whole style-sheet machinery into the dock for one button.
class ProminentButton : public QPushButton {
    Q_OBJECT
public:
    static constexpr int radius = 7;
    static constexpr int horizontalPadding = 20;
    static constexpr int verticalPadding = 6;

    explicit ProminentButton(const QString& text, QWidget* parent = nullptr);
    static QColor fill(bool pressed);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;
};

// A thin rule of one colour, as between the rows of a form.
class Hairline : public QWidget {
    Q_OBJECT
public:
    explicit Hairline(QColor color, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QColor m_color;
};

// An on/off switch.
class Toggle : public QAbstractButton {
    Q_OBJECT
public:
    explicit Toggle(QWidget* parent = nullptr);
    QSize sizeHint() const override { return { 38, 22 }; }

protected:
    void paintEvent(QPaintEvent*) override;
};

// One choice among a few, as a row of joined segments.
class SegmentedControl : public QWidget {
    Q_OBJECT
public:
    explicit SegmentedControl(const QStringList& labels, QWidget* parent = nullptr);

    int selectedIndex() const;
    // Selects without telling anyone; out of range selects nothing.
    void setSelectedIndex(int index);
    int count() const { return int(m_buttons.size()); }
    QAbstractButton* segment(int index) const { return m_buttons.value(index); }
    QStringList labels() const;

Q_SIGNALS:
    // The user picked a segment.
    void selected(int index);

private:
    QButtonGroup* m_group;
    QList<QAbstractButton*> m_buttons;
};

// A row with a title and a segmented picker: on one line while both fit,
// else the title above the picker.
class SegmentedRow : public QWidget {
    Q_OBJECT
public:
    SegmentedRow(const QString& title, const QStringList& labels, QWidget* parent = nullptr);
    SegmentedControl* picker() const { return m_picker; }
    QString title() const;
    bool isOnOneLine() const { return m_oneLine; }
    // As narrow as the two-line layout allows.
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void arrange(bool oneLine);
    QLabel* m_title;
    SegmentedControl* m_picker;
    QBoxLayout* m_layout;
    bool m_oneLine = true;
};

// A row with a title on the left and a control on the right.
QWidget* labelledRow(const QString& title, QWidget* control, QWidget* parent = nullptr);

// One section of the grouped form: an optional header, a rounded box of rows
// with hairlines between the visible ones, an optional footer.
class FormSection : public QWidget {
    Q_OBJECT
public:
    explicit FormSection(const QString& header = {}, const QString& footer = {}, QWidget* parent = nullptr);
    void addRow(QWidget* row);
    // Takes out and deletes the rows from `index` on.
    void removeRowsFrom(int index);
    int rowCount() const { return int(m_rows.size()); }
    QWidget* row(int index) const { return m_rows.value(index); }
    // Shows the hairlines only between rows that are visible.
    void updateSeparators();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QFrame* m_box;
    QVBoxLayout* m_rowsLayout;
    QList<QWidget*> m_rows;
    QList<QWidget*> m_separators;
};
