#pragma once

#include "model/DockThemeID.h"
#include "ui/Clock.h"
#include "windows/LoginItem.h"

#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class DockModel;
class DockPointer;
class DockPreview;
class FormSection;
class QGridLayout;
class QSlider;
class SegmentedControl;
class SegmentedRow;
class Toggle;
struct Platform;
struct ThemeCatalog;

// What the settings form needs besides the model: the updater's side, and
// whether the macOS Dock is kept hidden under ours.
struct SettingsServices {
    std::function<QString()> appVersion;
    std::function<bool()> automaticallyChecks;
    std::function<void(bool)> setAutomaticallyChecks;
    // A silent check; answers whether it started. The callback gets true when
    // up to date, false once the framework's own window took over.
    std::function<bool(std::function<void(bool)>)> checkNow;
    std::function<bool()> isSystemDockManaged;
    QUrl website = QUrl(QStringLiteral("https://corvane.com/varnet"));
    // What the preview draws every theme with; glass alone without one.
    const ThemeCatalog* themeCatalog = nullptr;
};

// The rules of the two slider rows, the sizes in points.
namespace SizeRow {
inline constexpr double minimum = 20;
inline constexpr double maximum = 128;
// Slider steps per point: Qt's sliders count in integers.
inline constexpr int sliderScale = 10;
double shownSize(double iconSize, double maxFittingIconSize);
// What the size slider stores when moved to `value`.
double storedSize(double value);
QString text(double shownSize);
} // namespace SizeRow

namespace MagnifiedRow {
inline constexpr double minimum = 1.0;
inline constexpr double maximum = 2.5;
inline constexpr int sliderScale = 100;
QString text(double shownSize, double amount);
} // namespace MagnifiedRow

// The theme grid: one button per theme the settings offer, the current one
// highlighted, as many columns as fit.
class ThemePicker : public QWidget {
    Q_OBJECT
public:
    explicit ThemePicker(DockModel& model, QWidget* parent = nullptr);
    void refresh();
    QPushButton* button(DockThemeID id) const;
    int columns() const { return m_columns; }
    // One column at the least: the grid rearranges to what fits.
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void arrange(int columns);
    DockModel& m_model;
    QGridLayout* m_grid;
    QList<QPushButton*> m_buttons;
    int m_columns = 0;
};

// The two permission rows ("App menus"): their state read again whenever the
// application becomes active, and every second while one is missing and the
// window shows.
class AppMenuAccessSection : public QWidget {
    Q_OBJECT
public:
    AppMenuAccessSection(Platform& platform, ui::Clock& clock, QWidget* parent = nullptr);
    void refresh();
    bool showsWindows() const { return m_showsWindows; }
    bool showsRecents() const { return m_showsRecents; }
    bool isPolling() const { return m_poll.isPending(); }

protected:
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    void schedule();
    void updateRows();
    Platform& m_platform;
    ui::Clock& m_clock;
    bool m_showsWindows = false;
    bool m_showsRecents = false;
    ui::Task m_poll;
    QWidget* m_windowsOn;
    QPushButton* m_windowsAllow;
    QWidget* m_recentsOn;
    QPushButton* m_recentsAllow;
};

// "Open at login", with the approval hint and the text of a failed change.
class LoginItemRow : public QWidget {
    Q_OBJECT
public:
    LoginItemRow(Platform& platform, QWidget* parent = nullptr);
    LoginItem::State state() const { return m_state; }
    std::optional<QString> error() const { return m_error; }
    Toggle* toggle() const { return m_toggle; }
    void change(bool enabled);

private:
    void update();
    Platform& m_platform;
    LoginItem::State m_state;
    std::optional<QString> m_error;
    Toggle* m_toggle;
    QWidget* m_hint;
    QLabel* m_errorLabel;
};

// "Check Now", which reads "Up to date" for 2.5 s after a check found none.
class CheckNowButton : public QPushButton {
    Q_OBJECT
public:
    CheckNowButton(const SettingsServices& services, ui::Clock& clock, QWidget* parent = nullptr);
    bool isChecking() const { return m_isChecking; }
    bool isUpToDate() const { return m_isUpToDate; }
    void check();

private:
    void setState(bool checking, bool upToDate);
    const SettingsServices& m_services;
    ui::Clock& m_clock;
    bool m_isChecking = false;
    bool m_isUpToDate = false;
    ui::Task m_clear;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// The settings content: the live preview on top, the grouped form below.
// Every control writes through the model at once; every change of the model,
// whoever made it, shows in the form.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    SettingsView(DockModel& model, DockPointer& pointer, SettingsServices services,
        ui::Clock& clock = ui::SystemClock::shared(), QWidget* parent = nullptr);
    ~SettingsView() override;

    DockPreview* preview() const { return m_preview; }
    ThemePicker* themePicker() const { return m_themePicker; }
    // The "Colors" row; hidden for themes with fewer than two colour sets.
    SegmentedRow* colorSetRow() const { return m_colorRow; }
    // One row per option of the current theme, in list order.
    QList<QWidget*> optionRows() const { return m_optionRows; }
    QSlider* sizeSlider() const { return m_sizeSlider; }
    QLabel* sizeValue() const { return m_sizeValue; }
    QWidget* magnifiedRow() const { return m_magnifiedRow; }
    QSlider* magnifiedSlider() const { return m_magnifiedSlider; }
    QLabel* magnifiedValue() const { return m_magnifiedValue; }
    SegmentedControl* patternPicker() const { return m_pattern; }
    SegmentedControl* hoverPicker() const { return m_hover; }
    Toggle* indicatorsToggle() const { return m_indicators; }
    Toggle* markerToggle() const { return m_marker; }
    Toggle* autoHideToggle() const { return m_autoHide; }
    LoginItemRow* loginItemRow() const { return m_loginRow; }
    AppMenuAccessSection* accessSection() const { return m_access; }
    CheckNowButton* checkNowButton() const { return m_checkNow; }
    QWidget* systemDockNote() const { return m_systemDockNote; }

    // Reads every value from the model into the controls.
    void refresh();

private:
    QWidget* buildForm();
    void rebuildThemeRows();
    void moveSizeSlider(int value);
    void moveMagnifiedSlider(int value);

    DockModel& m_model;
    SettingsServices m_services;
    ui::Clock& m_clock;
    DockPreview* m_preview = nullptr;
    FormSection* m_themeSection = nullptr;
    ThemePicker* m_themePicker = nullptr;
    SegmentedRow* m_colorRow = nullptr;
    std::optional<DockThemeID> m_rowsTheme;
    QList<QWidget*> m_optionRows;
    SegmentedControl* m_pattern = nullptr;
    Toggle* m_indicators = nullptr;
    Toggle* m_marker = nullptr;
    LoginItemRow* m_loginRow = nullptr;
    Toggle* m_autoHide = nullptr;
    SegmentedControl* m_hover = nullptr;
    QWidget* m_magnifiedRow = nullptr;
    QSlider* m_magnifiedSlider = nullptr;
    QLabel* m_magnifiedValue = nullptr;
    QSlider* m_sizeSlider = nullptr;
    QLabel* m_sizeValue = nullptr;
    AppMenuAccessSection* m_access = nullptr;
    Toggle* m_automaticChecks = nullptr;
    CheckNowButton* m_checkNow = nullptr;
    QWidget* m_systemDockNote = nullptr;
    FormSection* m_behaviour = nullptr;
    FormSection* m_look = nullptr;
};
