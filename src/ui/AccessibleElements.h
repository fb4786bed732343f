#pragma once

// What assistive clients see of a laid-out view tree: a flat list of elements,
// read from the layout the host already made.

#include <QRectF>
#include <QString>

#include <functional>
#include <vector>

class QAccessibleEvent;

namespace ui {

class Host;
class Node;

enum class AccessibleRole { button, staticText, image, group };

struct AccessibleElement {
    AccessibleRole role = AccessibleRole::group;
    QString label;
    QString value;
    QRectF frame; // host coordinates, the layout's target
    QString path; // the node's identity; stable across rebuilds
    bool enabled = true; // false for a button that takes no input
    bool operator==(const AccessibleElement&) const = default;
};

// The elements of a tree in declaration order. A button is an element (its
// content is its label); any other view is one only when it carries a label.
// Inside a subtree that takes no hits, a button is an element only when
// labelled, and then reads as disabled.
std::vector<AccessibleElement> accessibleElements(Node* root);

// What to tell a client when the elements go from `before` to `after`.
struct AccessibilityChange {
    enum class Kind { reset, name, value };
    Kind kind = Kind::reset;
    int index = -1; // into `after`; -1 for a reset
    bool operator==(const AccessibilityChange&) const = default;
};
std::vector<AccessibilityChange> accessibilityChanges(
    const std::vector<AccessibleElement>& before, const std::vector<AccessibleElement>& after);

// Makes Qt's accessibility build the host's interface from its elements. Idempotent.
void installAccessibility();
// Sends the changes since `announced` to the clients (through `send` when given)
// and remembers what was sent.
void announceAccessibility(
    Host& host, std::vector<AccessibleElement>& announced, const std::function<void(QAccessibleEvent*)>& send = {});

} // namespace ui
