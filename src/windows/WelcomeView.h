#pragma once

#include "ui/Clock.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class PreferenceDomain;
class QLabel;
class QPushButton;
struct Platform;

// The first start's window: what the dock is, the two permissions with their
// live state, and "Done".
class WelcomeView : public QWidget {
    Q_OBJECT
public:
    static constexpr int width = 520;

    WelcomeView(Platform& platform, ui::Clock& clock, std::function<void()> onDone, QWidget* parent = nullptr);

    bool hasAccessibility() const { return m_hasAccessibility; }
    bool hasFullDiskAccess() const { return m_hasFullDiskAccess; }
    bool isPolling() const { return m_poll.isPending(); }
    QPushButton* doneButton() const { return m_done; }
    // Reads both permissions again.
    void refresh();

protected:
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;
    void keyPressEvent(QKeyEvent*) override;

private:
    QWidget* permissionRow(int number, const QString& title, const QString& detail, const QString& button,
        std::function<void()> action, QWidget*& granted, QPushButton*& request);
    void schedule();
    void updateRows();

    Platform& m_platform;
    ui::Clock& m_clock;
    std::function<void()> m_onDone;
    // Read once a second; the path stays the same.
    const QString m_recentDocuments;
    bool m_hasAccessibility = false;
    bool m_hasFullDiskAccess = false;
    ui::Task m_poll;
    QWidget* m_accessibilityGranted = nullptr;
    QPushButton* m_accessibilityRequest = nullptr;
    QWidget* m_diskGranted = nullptr;
    QPushButton* m_diskRequest = nullptr;
    QPushButton* m_done = nullptr;
};

// Shows the welcome window once: on the first start, or at every start
// while "showWelcome" asks for it.
class WelcomeWindowController {
public:
    WelcomeWindowController(Platform& platform, ui::Clock& clock = ui::SystemClock::shared());
    ~WelcomeWindowController();

    static inline const QString showWelcomeKey = QStringLiteral("showWelcome");
    static inline const QString welcomedKey = QStringLiteral("welcomed");
    static inline const QString askedToHideSystemDockKey = QStringLiteral("askedToHideSystemDock");

    static bool shouldShow(const PreferenceDomain& defaults);
    void show();

    QWidget* window() const { return m_window.get(); }
    WelcomeView* view() const { return m_view; }

private:
    Platform& m_platform;
    ui::Clock& m_clock;
    std::unique_ptr<QWidget> m_window;
    WelcomeView* m_view = nullptr;
};
