#pragma once

#include "app/FullScreenWatcher.h"
#include "app/PanelPlacement.h"
#include "app/PointerTracker.h"
#include "app/RectangleGap.h"
#include "app/SystemDock.h"
#include "app/WindowArranger.h"
#include "app/WindowFitter.h"
#include "model/DockModel.h"
#include "model/DockPointer.h"
#include "platform/Platform.h"

#include <QObject>
#include <QSizeF>
#include <QStringList>

#include <memory>

class DockPanel;
class Updater;
class PointerMonitor;
class SettingsWindowController;
class WelcomeWindowController;

// Is the bundle at this path running from where it was downloaded?
bool isDownloadLocation(const QString& bundlePath);

// Owns every long-lived object of the dock, runs the launch sequence, keeps
// the panel placed and the reserved area published, and puts the desktop
// back at a normal stop.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    AppDelegate(const Platform& platform, PointerMonitor& pointerMonitor, ui::Clock& clock, QStringList arguments = {},
        QObject* parent = nullptr);
    ~AppDelegate() override;

private:
    Platform m_platform; // first: the model keeps a reference to it
    // Made on first use; outlives the windows that ask it.
    std::unique_ptr<Updater> m_updater;
    // The foreign preferences this delegate manages, with their watchdogs.
    SystemDock m_systemDock;
    RectangleGap m_rectangleGap { m_platform };

public:
    DockModel model;
    DockPointer pointer;
    std::unique_ptr<DockPanel> panel;
    std::unique_ptr<PanelPlacement> placement;
    QSizeF contentSize;
    PointerTracker tracker; // holds interactiveRect, barRect and the auto-hide state
    std::unique_ptr<WindowFitter> windowFitter;
    WindowArranger windowArranger;
    FullScreenWatcher fullScreenWatcher;
    // Made on first use.
    std::unique_ptr<SettingsWindowController> settings;
    std::unique_ptr<WelcomeWindowController> welcome;

    // Starts the delegate's updater at launch; a test that wants no
    // update framework running replaces this.
    std::function<void(const Platform&)> startUpdater;
    // The updater the settings window asks (its version, the automatic-check
    // switch, a silent check); none leaves those rows without an updater.
    std::function<Updater*()> settingsUpdater;

    void launch();
    void applicationWillTerminate();
    bool applicationShouldHandleReopen();

    std::optional<QRectF> panelFrame() const;
    void placePanel();
    void setContentSize(const QSizeF& size);
    void setInteractiveRect(const QRectF& rect) { tracker.interactiveRect = rect; }
    void setBarRect(const QRectF& rect);
    void updateReservedArea();
    void trackPointer(bool pushing) { tracker.trackPointer(pushing); }

    void applyStartUpEffects();
    void observeStartUpEffects();
    void showWelcomeIfNeeded();
    void warnIfNotInApplications();
    void showSettings();

    int startUpEffectRuns() const { return m_effectRuns; }
    int settingsRequests() const { return m_settingsRequests; }
    bool isLaunched() const { return m_launched; }

Q_SIGNALS:
    // Quit was chosen in the move-to-Applications alert.
    void terminateRequested();

private:
    WindowFitter& fitter();
    Updater& updater();

    PointerMonitor& m_pointerMonitor;
    ui::Clock& m_clock;
    QStringList m_arguments;
    bool m_launched = false;
    bool m_effectsReadFullScreen = false;
    ui::Task m_reapply;
    ui::Task m_welcome;
    ui::Task m_warning;
    int m_effectRuns = 0;
    int m_settingsRequests = 0;
};
