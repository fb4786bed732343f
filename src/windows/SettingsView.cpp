/*
 * Builds the content of the settings window: a dock preview above a scrolling form whose controls
 * write to the DockModel and are filled from it. A user's change goes from a control's signal to a
 * model setter; the model's change signal then leads to SettingsView::refresh(), which reads the
 * values back with the controls' signals blocked, so the loop ends there. Rows that depend on the
 * theme are rebuilt only when the theme changes. The login item, the app menu permissions and the
 * update check keep their state outside the model, in widgets that ask the platform or the
 * services.
 */
#include "windows/SettingsView.h"

#include "model/DockModel.h"
#include "platform/FileOperations.h"
#include "platform/Platform.h"
#include "platform/PollBeat.h"
#include "platform/Screens.h"
#include "ui/View.h"
#include "windows/DockPreview.h"
#include "windows/FormControls.h"
#include "windows/Permissions.h"

#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

namespace SizeRow {

// The size is cut to what fits, then raised to the minimum, so the minimum wins even on a screen
// too small for it. With 80 stored and room for 64, the form shows 64 (given a minimum below that)
// while the model keeps its 80.
double shownSize(double iconSize, double maxFittingIconSize)
{
    return std::max(minimum, std::min(maxFittingIconSize, iconSize));
}

double storedSize(double value)
{
    // Written as a negation so that NaN, which fails every comparison, also ends up at the
    // minimum.
    if (!(value > minimum))
        return minimum;
    return std::round(std::min(value, maximum)); // halves away from zero
}

QString text(double shownSize)
{
    // Cut rather than rounded: a fitting size of 63.9 reads "63 pt", not a size that doesn't fit.
    return QString::number(qint64(std::trunc(shownSize))) + QStringLiteral(" pt");
}

} // namespace SizeRow

namespace MagnifiedRow {

QString text(double shownSize, double amount)
{
    // Amounts within a hundredth of 1 count as no magnification. Otherwise the shown size is
    // multiplied and cut to whole points: 50 at 1.33 is 66.5 and reads "66 pt".
    if (amount < 1.01)
        return QStringLiteral("Off");
    return QString::number(qint64(std::trunc(shownSize * amount))) + QStringLiteral(" pt");
}

} // namespace MagnifiedRow

namespace {

// A system symbol drawn as a small picture for a label.
QPixmap symbolPixmap(const QString& name, int side, const QColor& color)
{
    // The pixmap holds device pixels while the drawing below stays in logical ones: with a side of
    // 14 and a ratio of 2 it is 28 pixels wide, yet the path still spans 0 to 14. The ratio has to
    // be set before the painter is opened on the pixmap.
    const qreal dpr = qApp ? qApp->devicePixelRatio() : 1;
    QPixmap pixmap(QSize(side, side) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    // A new pixmap's contents are undefined, so it has to be cleared before an antialiased shape
    // is laid on it.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path = ui::symbolPath(name, QRectF(0, 0, side, side));
    // With the odd-even rule an outline inside another is left open, whichever direction it was
    // drawn in.
    if (ui::symbolHasHoles(name))
        path.setFillRule(Qt::OddEvenFill);
    p.fillPath(path, color);
    return pixmap;
}

QWidget* grantedStatus(const QString& text, const QColor& color, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto* icon = new QLabel(box);
    icon->setPixmap(symbolPixmap(QStringLiteral("checkmark.circle.fill"), 14, color));
    auto* label = new QLabel(text, box);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    layout->addWidget(icon);
    layout->addWidget(label);
    return box;
}

QLabel* valueText(QWidget* parent)
{
    auto* label = FormStyle::secondaryLabel(QString(), false, parent);
    QFont font = label->font();
    // The hint makes Qt fall back to another monospaced font where the named family isn't
    // installed.
    font.setStyleHint(QFont::Monospace);
    font.setFamily(QStringLiteral("DejaVu Sans Mono"));
    label->setFont(font);
    // A fixed width keeps the slider beside it from shifting as the text goes from "Off" to two or
    // three digits.
    label->setFixedWidth(48);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

QWidget* sliderRow(const QString& title, QSlider* slider, QLabel* value, QWidget* parent)
{
    auto* controls = new QWidget(parent);
    auto* layout = new QHBoxLayout(controls);
    layout->setContentsMargins(0, 0, 0, 0);
    slider->setMaximumWidth(260);
    slider->setMinimumWidth(160);
    layout->addWidget(slider);
    layout->addWidget(value);
    return labelledRow(title, controls, parent);
}

} // namespace

// --- ThemePicker -------------------------------------------------------------

namespace {

// A theme's button: its title on a faint rounded fill, the accent once chosen.
class ThemeButton : public QPushButton {
public:
    ThemeButton(const QString& title, QWidget* parent)
        : QPushButton(title, parent)
    {
        QFont small = font();
        small.setPixelSize(12);
        small.setWeight(QFont::Medium);
        setFont(small);
    }

    // The extra 8 and 16 are the insets of paintEvent(), 4 at each side and 8 above and below.
    // Change both together, or the title is clipped. The metrics are those of the small font set
    // in the constructor.
    QSize sizeHint() const override
    {
        const QFontMetrics metrics = fontMetrics();
        return { metrics.horizontalAdvance(text()) + 8, metrics.height() + 16 };
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(isChecked() ? FormStyle::accent() : QColor(128, 128, 128, 31));
        p.drawRoundedRect(QRectF(rect()), 7, 7);
        p.setPen(isChecked() ? QColor(Qt::white) : QColor(29, 29, 31));
        p.drawText(rect().adjusted(4, 8, -4, -8), Qt::AlignCenter, text());
    }
};

} // namespace

// Makes one button for each visible theme, in the order of DockThemeID::visible(). button() and
// refresh() match buttons to themes by position, so that order must be kept.
ThemePicker::ThemePicker(DockModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_grid(new QGridLayout(this))
{
    m_grid->setContentsMargins(0, 4, 0, 4);
    // Keeps the layout from imposing its own minimum size on the picker. Otherwise the first four
    // columns would hold the picker at their full width, and it could never get narrow enough to
    // drop one.
    m_grid->setSizeConstraint(QLayout::SetNoConstraint);
    m_grid->setHorizontalSpacing(8);
    m_grid->setVerticalSpacing(8);
    for (DockThemeID id : DockThemeID::visible()) {
        auto* button = new ThemeButton(id.title(), this);
        button->setObjectName(QStringLiteral("theme:") + id.rawValue());
        button->setCheckable(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setMinimumWidth(104);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // A checkable button flips itself when clicked, so clicking the current theme would
        // uncheck it. The refresh() after the setter puts the mark back even if the model has
        // nothing to report.
        connect(button, &QPushButton::clicked, this, [this, id] {
            m_model.setTheme(id);
            refresh();
        });
        m_buttons.append(button);
    }
    arrange(4);
    refresh();
}

QPushButton* ThemePicker::button(DockThemeID id) const
{
    // A theme that isn't visible has index -1, for which value() returns null.
    const int index = int(DockThemeID::visible().indexOf(id));
    return m_buttons.value(index);
}

void ThemePicker::refresh()
{
    const DockThemeID current = m_model.theme();
    const QList<DockThemeID>& ids = DockThemeID::visible();
    for (int i = 0; i < m_buttons.size(); ++i)
        m_buttons[i]->setChecked(ids[i] == current);
}

// One column's width is enough, since the buttons wrap into more rows. The height is still the
// layout's, for the current number of columns.
QSize ThemePicker::minimumSizeHint() const
{
    return { 104, QWidget::minimumSizeHint().height() };
}

void ThemePicker::arrange(int columns)
{
    columns = std::max(1, columns);
    // Resizing calls this at every step; the grid is touched only when the number of columns
    // really changes.
    if (columns == m_columns)
        return;
    m_columns = columns;
    for (QPushButton* button : std::as_const(m_buttons))
        m_grid->removeWidget(button);
    // Fills the grid row by row: with 3 columns, button 4 goes to row 1, column 1.
    for (int i = 0; i < m_buttons.size(); ++i)
        m_grid->addWidget(m_buttons[i], i / columns, i % columns);
    // A grid layout doesn't forget columns it once had. Going from 4 to 3, column 3 is still
    // counted and gets stretch 0, so it takes no share of the width from the three in use.
    for (int c = 0; c < m_grid->columnCount(); ++c)
        m_grid->setColumnStretch(c, c < columns ? 1 : 0);
    updateGeometry();
}

// The 8 added to the width stands for the gap the last column doesn't have. At 440 points, 448 /
// 112 gives 4 columns; at 439 the integer division gives 3. Below 104 it gives 0, which arrange()
// raises to 1.
void ThemePicker::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Adaptive columns: as many of at least 104 points as fit, 8 apart.
    arrange(int((width() + 8) / (104 + 8)));
}

// --- AppMenuAccessSection ------------------------------------------------------

AppMenuAccessSection::AppMenuAccessSection(Platform& platform, ui::Clock& clock, QWidget* parent)
    : QWidget(parent)
    , m_platform(platform)
    , m_clock(clock)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* section = new FormSection(
        QStringLiteral("App menus"), QStringLiteral("Right-click an app to see these, as in the system Dock."), this);
    layout->addWidget(section);

    // Puts the "On" mark and the "Allow…" button side by side in one box and hands both back
    // through the references; updateRows() then shows just one of them. The members are therefore
    // set only after this has run for each row.
    const auto statusBox = [this](QWidget*& on, QPushButton*& allow, std::function<void()> action) {
        auto* box = new QWidget(this);
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(0, 0, 0, 0);
        on = grantedStatus(QStringLiteral("On"), FormStyle::secondaryText(), box);
        allow = new QPushButton(QStringLiteral("Allow…"), box);
        connect(allow, &QPushButton::clicked, this, std::move(action));
        row->addWidget(on);
        row->addWidget(allow);
        return box;
    };
    // The two requests differ: this one asks the system to prompt, while the one for recent
    // documents opens the pane where the user grants access by hand.
    QWidget* windows
        = statusBox(m_windowsOn, m_windowsAllow, [this] { Permissions::requestAccessibility(m_platform); });
    QWidget* recents
        = statusBox(m_recentsOn, m_recentsAllow, [this] { Permissions::openFullDiskAccessPane(m_platform); });
    m_windowsAllow->setObjectName(QStringLiteral("allowAccessibility"));
    m_recentsAllow->setObjectName(QStringLiteral("allowFullDiskAccess"));
    section->addRow(labelledRow(QStringLiteral("Open windows"), windows));
    section->addRow(labelledRow(QStringLiteral("Recent documents"), recents));

    // Read here so the rows are right before the first show. Polling waits for showEvent().
    m_showsWindows = Permissions::hasAccessibility(m_platform);
    m_showsRecents = Permissions::canReadRecentDocuments(m_platform);
    updateRows();

    // The user grants access in another application, so coming back to this one is checked at once
    // instead of at the next beat.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive && isVisible())
            refresh();
    });
}

// Asks for both permissions and touches the rows only if one has changed. It is called from the
// poll, from showEvent() and when the application becomes active.
void AppMenuAccessSection::refresh()
{
    const bool windows = Permissions::hasAccessibility(m_platform);
    const bool recents = Permissions::canReadRecentDocuments(m_platform);
    const bool changed = windows != m_showsWindows || recents != m_showsRecents;
    m_showsWindows = windows;
    m_showsRecents = recents;
    if (changed) {
        updateRows();
        // The polling is tied to the two values: a change starts it afresh.
        if (isVisible())
            schedule();
    }
}

// Arms a single wait for the next one-second beat, replacing the one before. Once both permissions
// are held nothing is armed, so a permission withdrawn later is noticed only at the next show or
// activation.
void AppMenuAccessSection::schedule()
{
    m_poll.cancel();
    if (m_showsWindows && m_showsRecents)
        return;
    m_poll = ui::Task::sleep(m_clock, PollBeat::secondsToNext(m_clock.date().toMSecsSinceEpoch(), 1.0), [this] {
        const bool before = m_showsWindows && m_showsRecents;
        refresh();
        // When a value changed, refresh() has already called schedule(), and a pending wait is
        // left alone. When nothing changed nobody has, so the next wait is armed here; without
        // this the polling would stop after one beat.
        if (!m_poll.isPending() && !before)
            schedule();
    });
}

void AppMenuAccessSection::updateRows()
{
    m_windowsOn->setVisible(m_showsWindows);
    m_windowsAllow->setVisible(!m_showsWindows);
    m_recentsOn->setVisible(m_showsRecents);
    m_recentsAllow->setVisible(!m_showsRecents);
}

void AppMenuAccessSection::showEvent(QShowEvent* event)
{
    // Permissions may have changed while the section was hidden and not polling, so they are read
    // before the waiting starts.
    QWidget::showEvent(event);
    refresh();
    schedule();
}

void AppMenuAccessSection::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // No polling while nobody can see the result; showEvent() takes it up again.
    m_poll.cancel();
}

// --- LoginItemRow --------------------------------------------------------------

LoginItemRow::LoginItemRow(Platform& platform, QWidget* parent)
    : QWidget(parent)
    , m_platform(platform)
    , m_state(LoginItem::state(platform.loginItems))
    , m_toggle(new Toggle)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    m_toggle->setObjectName(QStringLiteral("openAtLogin"));
    layout->addWidget(labelledRow(QStringLiteral("Open at login"), m_toggle, this));

    auto* open = new QPushButton(QStringLiteral("Open Login Items…"));
    open->setObjectName(QStringLiteral("openLoginItems"));
    connect(open, &QPushButton::clicked, this, [this] { m_platform.loginItems.openSystemSettingsLoginItems(); });
    m_hint = labelledRow(QStringLiteral("macOS needs you to allow it in Login Items."), open, this);
    // Finds the title by the object name labelledRow() is expected to give it. Without a label of
    // that name the hint just keeps its normal colour.
    if (auto* hintText = m_hint->findChild<QLabel*>(QStringLiteral("rowTitle"))) {
        QPalette secondary = hintText->palette();
        secondary.setColor(QPalette::WindowText, FormStyle::secondaryText());
        hintText->setPalette(secondary);
    }
    layout->addWidget(m_hint);

    m_errorLabel = new QLabel(this);
    m_errorLabel->setObjectName(QStringLiteral("loginItemError"));
    m_errorLabel->setWordWrap(true);
    QPalette red = m_errorLabel->palette();
    red.setColor(QPalette::WindowText, QColor(215, 0, 21));
    m_errorLabel->setPalette(red);
    QFont caption = m_errorLabel->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    m_errorLabel->setFont(caption);
    layout->addWidget(m_errorLabel);

    // Connected to toggled, so setting the switch from code would register or unregister the
    // application too. That is why update() blocks its signals.
    connect(m_toggle, &QAbstractButton::toggled, this, [this](bool on) { change(on); });
    update();
}

// Asks the system for the change, then shows the state the system reports and not the one asked
// for. If registering fails and the item is still off, the switch springs back and the error
// appears; if approval is pending, it stays on with the hint below.
void LoginItemRow::change(bool enabled)
{
    QString error;
    if (LoginItem::setEnabled(m_platform.loginItems, enabled, &error))
        m_error.reset();
    else
        m_error = error.isEmpty() ? QStringLiteral("The operation couldn't be completed.") : error;
    m_state = LoginItem::state(m_platform.loginItems);
    update();
}

// Takes the place of QWidget::update() for this class: it fills the controls from m_state and
// m_error. An item awaiting approval counts as on, since the user has asked for it.
void LoginItemRow::update()
{
    const QSignalBlocker blocker(m_toggle);
    m_toggle->setChecked(m_state != LoginItem::State::off);
    m_hint->setVisible(m_state == LoginItem::State::needsApproval);
    m_errorLabel->setVisible(m_error.has_value());
    m_errorLabel->setText(m_error.value_or(QString()));
}

// --- CheckNowButton --------------------------------------------------------------

CheckNowButton::CheckNowButton(const SettingsServices& services, ui::Clock& clock, QWidget* parent)
    : QPushButton(QStringLiteral("Check Now"), parent)
    , m_services(services)
    , m_clock(clock)
{
    setObjectName(QStringLiteral("checkNow"));
    // As wide as the longer of its two texts, whichever shows.
    const QFontMetrics metrics(font());
    // The text changes while the button is in view; a common minimum keeps it from changing width
    // then.
    setMinimumWidth(std::max(metrics.horizontalAdvance(QStringLiteral("Check Now")),
                        metrics.horizontalAdvance(QStringLiteral("Up to date")))
        + 28);
    connect(this, &QPushButton::clicked, this, &CheckNowButton::check);
}

// Disables the button before calling the service, so an answer given during the call isn't
// overwritten by the checking state. A missing service counts as a check that didn't start, which
// makes the button usable again.
void CheckNowButton::check()
{
    setState(true, m_isUpToDate);
    // The answer may come after the button has gone. The weak pointer expires together with
    // m_alive, and the callback then leaves the button alone.
    const std::weak_ptr<bool> alive = m_alive;
    const bool started = m_services.checkNow && m_services.checkNow([this, alive](bool upToDate) {
        if (alive.lock())
            setState(false, upToDate);
    });
    if (!started)
        setState(false, false);
}

// The one place where text, enabled state and timer follow from the two flags. A result of up to
// date shows for 2.5 seconds with the button disabled; then the timer calls this again with false,
// and "Check Now" returns. Setting the same value again doesn't restart that wait.
void CheckNowButton::setState(bool checking, bool upToDate)
{
    m_isChecking = checking;
    const bool changed = upToDate != m_isUpToDate;
    m_isUpToDate = upToDate;
    setText(m_isUpToDate ? QStringLiteral("Up to date") : QStringLiteral("Check Now"));
    setEnabled(!m_isChecking && !m_isUpToDate);
    if (changed) {
        // Tied to the value: a new value cancels the wait of the old one.
        m_clear.cancel();
        if (m_isUpToDate)
            m_clear = ui::Task::sleep(m_clock, 2.5, [this] { setState(m_isChecking, false); });
    }
}

// --- SettingsView -------------------------------------------------------------------

SettingsView::SettingsView(
    DockModel& model, DockPointer& pointer, SettingsServices services, ui::Clock& clock, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_services(std::move(services))
    , m_clock(clock)
{
    setMinimumSize(720, 640);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, FormStyle::windowFill());
    setPalette(palette);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The services were moved into the member, so from here on they must be read from m_services;
    // the parameter no longer holds them.
    m_preview = new DockPreview(model, pointer, clock, m_services.themeCatalog, this);
    layout->addWidget(m_preview);
    auto* line = new Hairline(QColor(0, 0, 0, 38), this);
    layout->addWidget(line);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Without a horizontal bar, anything wider than the viewport would be cut off, so the rows
    // have to be able to shrink, as ThemePicker does with its small minimum width.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Creates the controls that refresh() uses without checking for null, so it has to come before
    // the first refresh() at the end of this constructor.
    scroll->setWidget(buildForm());
    scroll->viewport()->setAutoFillBackground(false);
    layout->addWidget(scroll, 1);

    // Asked once, while the view is built: a later change doesn't add or remove the note.
    if (m_services.isSystemDockManaged && m_services.isSystemDockManaged()) {
        auto* divider = new Hairline(QColor(0, 0, 0, 38), this);
        layout->addWidget(divider);
        m_systemDockNote = new QWidget(this);
        m_systemDockNote->setObjectName(QStringLiteral("systemDockNote"));
        m_systemDockNote->setAutoFillBackground(true);
        QPalette material = m_systemDockNote->palette();
        material.setColor(QPalette::Window, QColor(246, 246, 246));
        m_systemDockNote->setPalette(material);
        auto* note = new QHBoxLayout(m_systemDockNote);
        note->setContentsMargins(20, 10, 20, 10);
        note->setSpacing(10);
        auto* icon = new QLabel(m_systemDockNote);
        icon->setPixmap(symbolPixmap(QStringLiteral("dock.rectangle"), 20, FormStyle::secondaryText()));
        note->addWidget(icon, 0, Qt::AlignVCenter);
        QLabel* text = FormStyle::secondaryLabel(
            QStringLiteral("The macOS Dock is hidden at the bottom of the screen, under Varnet's: press ⌥⌘D to bring "
                           "it out. It comes back as it was whenever Varnet stops, even if it crashes."),
            true, m_systemDockNote);
        note->addWidget(text, 1);
        layout->addWidget(m_systemDockNote);
    }

    // Whoever changes the model (the dock's menus, the divider's drag, this
    // form), the form shows it.
    for (auto signal :
        { &DockModel::iconSizeChanged, &DockModel::magnificationChanged, &DockModel::magnificationAmountChanged,
            &DockModel::backgroundPatternChanged, &DockModel::showsIndicatorsChanged, &DockModel::autoHidesChanged,
            &DockModel::markerPerWindowChanged, &DockModel::hoverEffectChanged, &DockModel::themeOptionsChanged,
            &DockModel::colorSetsChanged, &DockModel::widthPerPointChanged })
        connect(&m_model, signal, this, &SettingsView::refresh);
    connect(&m_model, &DockModel::themeChanged, this, [this] {
        rebuildThemeRows();
        refresh();
    });
    // The largest size that fits is read again in refresh(), so the size slider and its text
    // follow a change of screens.
    connect(&m_model.platform().screens, &Screens::parametersChanged, this, &SettingsView::refresh);
    refresh();
}

SettingsView::~SettingsView() = default;

// Creates the sections from top to bottom and connects each control to its setter. Most controls
// get no value here: refresh() fills them in once the form is complete. Widgets made without a
// parent get one when their row is added.
QWidget* SettingsView::buildForm()
{
    auto* form = new QWidget;
    form->setObjectName(QStringLiteral("settingsForm"));
    auto* layout = new QVBoxLayout(form);
    layout->setContentsMargins(20, 16, 20, 20);
    layout->setSpacing(18);

    // Theme
    m_themeSection = new FormSection(QStringLiteral("Theme"));
    m_themePicker = new ThemePicker(m_model);
    // The picker must be row 0, as rebuildThemeRows() removes all rows from 1 on.
    m_themeSection->addRow(m_themePicker);
    layout->addWidget(m_themeSection);
    rebuildThemeRows();

    // Look
    m_look = new FormSection(QStringLiteral("Look"));
    auto* patternRow = new SegmentedRow(QStringLiteral("Background pattern"),
        { QStringLiteral("Theme"), QStringLiteral("None"), QStringLiteral("Grid"), QStringLiteral("Dots"),
            QStringLiteral("Stripes"), QStringLiteral("Checker"), QStringLiteral("Halftone") });
    m_pattern = patternRow->picker();
    m_pattern->setObjectName(QStringLiteral("backgroundPattern"));
    // The segment's index is used directly in allCases(), so the labels above must stay in the
    // order of those cases.
    connect(m_pattern, &SegmentedControl::selected, this, [this](int index) {
        if (index >= 0 && index < BackgroundPattern::allCases().size())
            m_model.setBackgroundPattern(BackgroundPattern::allCases()[index]);
    });
    m_look->addRow(patternRow);
    m_indicators = new Toggle;
    m_indicators->setObjectName(QStringLiteral("showsIndicators"));
    connect(m_indicators, &QAbstractButton::toggled, this, [this](bool on) { m_model.setShowsIndicators(on); });
    m_look->addRow(labelledRow(QStringLiteral("Show indicators for open applications"), m_indicators));
    m_marker = new Toggle;
    m_marker->setObjectName(QStringLiteral("markerPerWindow"));
    connect(m_marker, &QAbstractButton::toggled, this, [this](bool on) { m_model.setMarkerPerWindow(on); });
    m_look->addRow(labelledRow(QStringLiteral("One marker per window"), m_marker));
    layout->addWidget(m_look);

    // Behaviour
    m_behaviour = new FormSection(QStringLiteral("Behaviour"),
        QStringLiteral("The dock sits at the bottom of the screen; left and right positions aren't supported yet."));
    m_loginRow = new LoginItemRow(m_model.platform());
    m_behaviour->addRow(m_loginRow);
    m_autoHide = new Toggle;
    m_autoHide->setObjectName(QStringLiteral("autoHides"));
    connect(m_autoHide, &QAbstractButton::toggled, this, [this](bool on) { m_model.setAutoHides(on); });
    m_behaviour->addRow(labelledRow(QStringLiteral("Automatically hide and show the Dock"), m_autoHide));
    auto* hoverRow = new SegmentedRow(
        QStringLiteral("On hover"), { QStringLiteral("Off"), QStringLiteral("Lift"), QStringLiteral("Magnify") });
    m_hover = hoverRow->picker();
    m_hover->setObjectName(QStringLiteral("hoverStyle"));
    connect(m_hover, &SegmentedControl::selected, this, [this](int index) {
        if (index >= 0 && index < HoverStyle::allCases().size())
            m_model.setHoverStyle(HoverStyle::allCases()[index]);
    });
    m_behaviour->addRow(hoverRow);
    m_magnifiedSlider = new QSlider(Qt::Horizontal);
    m_magnifiedSlider->setObjectName(QStringLiteral("magnifiedSizeSlider"));
    // A slider holds whole numbers, so the amount is scaled up here and divided again in
    // moveMagnifiedSlider(). The range is set before connecting: raising the slider's initial 0 to
    // the minimum emits valueChanged, which would otherwise overwrite the model's amount.
    m_magnifiedSlider->setRange(
        int(MagnifiedRow::minimum * MagnifiedRow::sliderScale), int(MagnifiedRow::maximum * MagnifiedRow::sliderScale));
    m_magnifiedValue = valueText(nullptr);
    m_magnifiedRow = sliderRow(QStringLiteral("Magnified size"), m_magnifiedSlider, m_magnifiedValue, nullptr);
    connect(m_magnifiedSlider, &QSlider::valueChanged, this, &SettingsView::moveMagnifiedSlider);
    m_behaviour->addRow(m_magnifiedRow);
    m_sizeSlider = new QSlider(Qt::Horizontal);
    m_sizeSlider->setObjectName(QStringLiteral("sizeSlider"));
    m_sizeSlider->setRange(int(SizeRow::minimum * SizeRow::sliderScale), int(SizeRow::maximum * SizeRow::sliderScale));
    m_sizeValue = valueText(nullptr);
    connect(m_sizeSlider, &QSlider::valueChanged, this, &SettingsView::moveSizeSlider);
    m_behaviour->addRow(sliderRow(QStringLiteral("Size"), m_sizeSlider, m_sizeValue, nullptr));
    layout->addWidget(m_behaviour);

    // App menus
    m_access = new AppMenuAccessSection(m_model.platform(), m_clock);
    layout->addWidget(m_access);

    // Updates
    auto* updates = new FormSection(QStringLiteral("Updates"));
    QLabel* version = FormStyle::secondaryLabel(m_services.appVersion ? m_services.appVersion() : QStringLiteral("?"));
    version->setObjectName(QStringLiteral("version"));
    version->setTextInteractionFlags(Qt::TextSelectableByMouse);
    updates->addRow(labelledRow(QStringLiteral("Version"), version));
    m_automaticChecks = new Toggle;
    m_automaticChecks->setObjectName(QStringLiteral("automaticChecks"));
    // Set before connecting, so the stored choice isn't written back. This value isn't in the
    // model, and refresh() doesn't read it again.
    m_automaticChecks->setChecked(m_services.automaticallyChecks && m_services.automaticallyChecks());
    connect(m_automaticChecks, &QAbstractButton::toggled, this, [this](bool on) {
        if (m_services.setAutomaticallyChecks)
            m_services.setAutomaticallyChecks(on);
    });
    updates->addRow(labelledRow(QStringLiteral("Check for updates automatically"), m_automaticChecks));
    m_checkNow = new CheckNowButton(m_services, m_clock);
    updates->addRow(labelledRow(QString(), m_checkNow));
    layout->addWidget(updates);

    // Website
    auto* website = new FormSection;
    auto* link = new QLabel(QStringLiteral("<a href=\"%1\">%2</a>")
                                .arg(m_services.website.toString(QUrl::FullyEncoded).toHtmlEscaped(),
                                    m_services.website.toDisplayString().toHtmlEscaped()));
    link->setObjectName(QStringLiteral("website"));
    link->setTextFormat(Qt::RichText);
    // The label then emits linkActivated instead of opening the address itself, and the opening
    // goes through the platform's file operations.
    link->setOpenExternalLinks(false);
    connect(link, &QLabel::linkActivated, this,
        [this](const QString&) { m_model.platform().fileOperations.open(m_services.website); });
    website->addRow(labelledRow(QStringLiteral("Website"), link));
    layout->addWidget(website);
    layout->addStretch(1);
    return form;
}

// Replaces the colour row and the option rows when the theme differs from the one they were made
// for. It must run before refresh() uses m_colorRow.
void SettingsView::rebuildThemeRows()
{
    const DockThemeID theme = m_model.theme();
    // Also protects a row from its own signal: picking an option leads to refresh() and back here,
    // and deleting the rows then would destroy the sender while it is still emitting.
    if (m_rowsTheme == theme)
        return;
    m_rowsTheme = theme;
    m_themeSection->removeRowsFrom(1);
    // The old rows have just been deleted, so the pointers to them are dropped before new ones are
    // made.
    m_colorRow = nullptr;
    m_optionRows.clear();

    const QStringList names = theme.colorSetNames();
    m_colorRow = new SegmentedRow(QStringLiteral("Colors"), names);
    m_colorRow->picker()->setObjectName(QStringLiteral("colors"));
    // The theme is captured with the row, so a pick applies to the theme it was offered for,
    // whatever is current in the model.
    connect(m_colorRow->picker(), &SegmentedControl::selected, this,
        [this, theme](int index) { m_model.setColorSet(index, theme); });
    m_themeSection->addRow(m_colorRow);
    // With fewer than two colour sets there is nothing to choose. The row is hidden but still
    // exists, since refresh() uses its picker regardless.
    m_colorRow->setVisible(names.size() >= 2);

    const QList<ThemeOption> options = m_model.options(theme).second;
    for (const ThemeOption& option : options) {
        QWidget* row = nullptr;
        if (option.choices) {
            auto* segmented = new SegmentedRow(option.title, *option.choices);
            segmented->picker()->setObjectName(QStringLiteral("option:") + option.id);
            connect(segmented->picker(), &SegmentedControl::selected, this,
                [this, theme, id = option.id](int index) { m_model.setOption(id, index, theme); });
            row = segmented;
        } else {
            auto* toggle = new Toggle;
            toggle->setObjectName(QStringLiteral("option:") + option.id);
            // Options are stored as numbers: a switch writes 1 or 0, a picker the index of its
            // segment. The id is copied because the list of options ends with this method.
            connect(toggle, &QAbstractButton::toggled, this,
                [this, theme, id = option.id](bool on) { m_model.setOption(id, on ? 1 : 0, theme); });
            row = labelledRow(option.title, toggle);
        }
        m_themeSection->addRow(row);
        m_optionRows.append(row);
    }
}

// Brings every model-backed control in line with the model. Each is set under a signal blocker;
// otherwise filling in the form would count as user input and write to the model again.
void SettingsView::refresh()
{
    rebuildThemeRows();
    const DockThemeID theme = m_model.theme();
    m_themePicker->refresh();
    {
        const QSignalBlocker blocker(m_colorRow->picker());
        m_colorRow->picker()->setSelectedIndex(int(m_model.colorSet(theme)));
    }
    const auto [stored, options] = m_model.options(theme);
    // Rows and options match by position, both in the order the theme lists them; the double bound
    // keeps the loop inside the shorter list.
    for (int i = 0; i < m_optionRows.size() && i < options.size(); ++i) {
        const ThemeOption& option = options[i];
        const qint64 value = ThemeOption::value(option.id, stored, options);
        // A choice is a SegmentedRow itself, while a switch sits inside the plain row made by
        // labelledRow() and has to be looked up as a child.
        if (auto* segmented = qobject_cast<SegmentedRow*>(m_optionRows[i])) {
            const QSignalBlocker blocker(segmented->picker());
            segmented->picker()->setSelectedIndex(int(value));
        } else if (auto* toggle = m_optionRows[i]->findChild<Toggle*>()) {
            const QSignalBlocker blocker(toggle);
            toggle->setChecked(value != 0);
        }
    }

    {
        const QSignalBlocker blocker(m_pattern);
        // A pattern that isn't among the cases gives -1, which selects no segment.
        m_pattern->setSelectedIndex(int(BackgroundPattern::allCases().indexOf(m_model.backgroundPattern())));
    }
    {
        const QSignalBlocker blocker(m_indicators);
        m_indicators->setChecked(m_model.showsIndicators());
    }
    {
        const QSignalBlocker blocker(m_marker);
        m_marker->setChecked(m_model.markerPerWindow());
        // The marker switch means nothing without indicators, so it is disabled then but keeps
        // showing its stored value.
        m_marker->setEnabled(m_model.showsIndicators());
    }
    {
        const QSignalBlocker blocker(m_autoHide);
        m_autoHide->setChecked(m_model.autoHides());
    }
    const HoverStyle hover = m_model.hoverStyle();
    {
        const QSignalBlocker blocker(m_hover);
        m_hover->setSelectedIndex(int(HoverStyle::allCases().indexOf(hover)));
    }

    const double shown = SizeRow::shownSize(m_model.iconSize(), m_model.maxFittingIconSize());
    {
        // The blocker matters most here: the slider gets the size cut to the screen, and its
        // signal would store that in place of the larger size the user chose.
        const QSignalBlocker blocker(m_sizeSlider);
        m_sizeSlider->setValue(int(std::lround(shown * SizeRow::sliderScale)));
    }
    m_sizeValue->setText(SizeRow::text(shown));
    m_magnifiedRow->setVisible(hover == HoverStyle::magnify);
    {
        const QSignalBlocker blocker(m_magnifiedSlider);
        m_magnifiedSlider->setValue(int(std::lround(m_model.magnificationAmount() * MagnifiedRow::sliderScale)));
    }
    // Based on the shown size, not the stored one, so it also changes when the size slider moves
    // or less room is left.
    m_magnifiedValue->setText(MagnifiedRow::text(shown, m_model.magnificationAmount()));
}

// Turns the slider's position into whole points before storing. Positions that round to the size
// already stored, such as 47.6 and 48.3 with 48 stored, don't reach the model, so a drag sets off
// no needless changes.
void SettingsView::moveSizeSlider(int value)
{
    const double size = SizeRow::storedSize(double(value) / SizeRow::sliderScale);
    if (size != m_model.iconSize())
        m_model.setIconSize(size);
}

// Unlike the size, the amount is stored unrounded, in steps of one part in sliderScale.
void SettingsView::moveMagnifiedSlider(int value)
{
    m_model.setMagnificationAmount(double(value) / MagnifiedRow::sliderScale);
}
