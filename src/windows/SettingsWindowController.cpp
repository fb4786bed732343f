/*
 * Wraps a SettingsView in a titled window, handing it the model, the services, the clock and the
 * controller's own pointer. Only the first show() builds and centres the window; every call ends
 * by bringing it to the front.
 */
#include "windows/SettingsWindowController.h"

#include "model/DockModel.h"
#include "platform/Platform.h"
#include "windows/WindowPresentation.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

SettingsWindowController::SettingsWindowController(DockModel& model, SettingsServices services, ui::Clock& clock)
    : m_model(model)
    , m_services(std::move(services))
    , m_clock(clock)
{
}

// m_window is declared after m_pointer, so the view is destroyed before the pointer it was given.
SettingsWindowController::~SettingsWindowController() = default;

void SettingsWindowController::show()
{
    if (!m_window) {
        auto window = std::make_unique<TitledWindow>(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint,
            m_clock);
        window->setWindowTitle(QStringLiteral("Dock Settings"));
        window->setObjectName(QStringLiteral("settingsWindow"));
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        m_view = new SettingsView(m_model, m_pointer, m_services, m_clock, window.get());
        layout->addWidget(m_view);
        window->resize(width, height);
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            // With an available area of 1440 by 900 at the origin, center() is (719, 449) and the
            // window goes to (309, 59).
            window->move(area.center() - QPoint(width / 2, height / 2));
        }
        returnToAccessoryOnClose(window.get(), m_model.platform().application);
        m_window = std::move(window);
    }
    bringToFront(m_window.get(), m_model.platform().application);
}
