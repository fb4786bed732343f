#pragma once

#include "model/DockPointer.h"
#include "ui/Clock.h"
#include "windows/SettingsView.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class DockModel;

// The settings window: made on first show, kept when closed (without its
// native window), brought back by every later show. It has a pointer of its own that only its preview
// reads; the live dock's pointer is never touched.
class SettingsWindowController {
public:
    static constexpr int width = 820;
    static constexpr int height = 780;

    SettingsWindowController(DockModel& model, SettingsServices services, ui::Clock& clock = ui::SystemClock::shared());
    ~SettingsWindowController();

    void show();

    QWidget* window() const { return m_window.get(); }
    SettingsView* view() const { return m_view; }
    DockPointer& pointer() { return m_pointer; }

private:
    DockModel& m_model;
    SettingsServices m_services;
    ui::Clock& m_clock;
    DockPointer m_pointer;
    std::unique_ptr<QWidget> m_window;
    SettingsView* m_view = nullptr;
};
