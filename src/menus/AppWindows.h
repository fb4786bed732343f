#pragma once

#include "platform/Accessibility.h"
#include "platform/Workspace.h"

#include <QList>
#include <QString>

#include <optional>

class DockModel;
class QAction;
class QObject;

// The standard windows of an application, read through accessibility.
namespace AppWindows {

struct Window {
    QString title; // never empty
    AXElement element;
    bool isMinimized = false;
    bool isMain = false;
};

// In the order the application gives them; empty without the permission or
// an answer within 0.25 s.
QList<Window> list(qint32 pid, Accessibility& ax);
// Nothing unless the element is a titled standard window.
std::optional<Window> window(const AXElement& element, Accessibility& ax);
// Brings the window to the front, restoring it first when it was minimised.
void focus(const Window& window, const RunningApplicationPtr& app, Accessibility& ax);

} // namespace AppWindows

// One item per window of the instances, sorted by title the Finder's way,
// the main window checked; the parent owns them.
QList<QAction*> windowItems(const QList<RunningApplicationPtr>& running, DockModel& model, QObject* parent);
