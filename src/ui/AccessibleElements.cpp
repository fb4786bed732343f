/*
 * Turns a host's view tree into a flat list of elements that assistive technology can read, and
 * serves that list through Qt's accessibility interfaces. A depth-first walk builds the list; the
 * host's interface then offers each entry as a child after its real child widgets. An element
 * interface stores a path instead of data and looks itself up in the host's current list whenever
 * it is asked something. After a change, the list last announced is compared with the current one,
 * and the differences go out as Qt events. The factory has to be installed before the host is
 * queried, since announcing gives up on any other kind of interface.
 */
#include "ui/AccessibleElements.h"

#include "ui/Host.h"
#include "ui/detail/ButtonAndTimelineNodes.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>
#include <QWindow>

#include <optional>

namespace ui {

namespace {

// Walks depth first, parents before children, so the output follows declaration order. `label` and
// `value` carry what outer modifiers have set but not yet attached to an element; `hits` turns
// false for a whole subtree once one node in it refuses hit testing.
void collect(
    Node* n, std::optional<QString> label, std::optional<QString> value, bool hits, std::vector<AccessibleElement>& out)
{
    // An optional holding an empty string still counts as set. An outer label of "" over an inner
    // "Save" therefore stays "", and outside a button that node adds no element.
    hits = hits && n->hitTesting;
    // A modifier further out has the last word.
    if (!label)
        label = n->extras().accessLabel;
    if (!value)
        value = n->extras().accessValue;
    const bool labelled = label && !label->isEmpty();
    auto add = [&](AccessibleRole role, bool enabled) {
        out.push_back({ role, label.value_or(QString()), value.value_or(QString()), n->target, n->path, enabled });
    };
    // A button that takes no hits is listed as disabled if it has a label. Without one it falls
    // through to the loop at the end, and its contents are collected as ordinary elements.
    if (n->isButton() && (hits || labelled)) {
        add(AccessibleRole::button, hits);
        return; // what it shows is its label, not elements of its own
    }
    if (!n->isButton() && (label || value)) {
        // The pending label and value belong to the described child alone, so its siblings start
        // with none. Returning here keeps the children from being walked a second time.
        if (Node* described = n->describedChild()) {
            for (const auto& c : n->children) {
                if (c.get() == described)
                    collect(c.get(), label, value, hits, out);
                else
                    collect(c.get(), {}, {}, hits, out);
            }
            return;
        }
        // With no child to pass them to, the node itself becomes the element. A value without a
        // label adds nothing.
        if (labelled)
            add(n->accessibleRole(), true);
    }
    for (const auto& c : n->children)
        collect(c.get(), {}, {}, hits, out);
}

QAccessible::Role qtRole(AccessibleRole r)
{
    switch (r) {
    case AccessibleRole::button:
        return QAccessible::Button;
    case AccessibleRole::staticText:
        return QAccessible::StaticText;
    case AccessibleRole::image:
        return QAccessible::Graphic;
    case AccessibleRole::group:
        return QAccessible::Grouping;
    }
    // Reached only by a value outside the enumeration; the switch has no default, so compilers can
    // warn when a new role is not handled.
    return QAccessible::Grouping;
}

// One element, found again by its identity on every question, so that it reads
// the latest layout and goes invalid when its view is gone.
class ElementAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    ElementAccessible(Host* host, QString path)
        : m_host(host)
        , m_path(std::move(path))
    {
    }

    Host* host() const { return m_host; }
    const QString& path() const { return m_path; }
    // The pointer leads into the host's own list, so use it at once and do not keep it across
    // anything that may rebuild that list. Null means the host or the element is gone.
    const AccessibleElement* element() const
    {
        if (!m_host)
            return nullptr;
        for (const auto& e : m_host->accessibleElements())
            if (e.path == m_path)
                return &e;
        return nullptr;
    }

    bool isValid() const override { return element() != nullptr; }
    // No object of its own: the cache keys the host's interface by the host.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_host ? m_host->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override
    {
        return m_host ? QAccessible::queryAccessibleInterface(m_host.data()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text t) const override
    {
        const AccessibleElement* e = element();
        if (!e)
            return {};
        switch (t) {
        case QAccessible::Name:
            return e->label;
        case QAccessible::Value:
            return e->value;
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override { }
    QRect rect() const override
    {
        const AccessibleElement* e = element();
        if (!e)
            return {};
        // Frames are in the host's coordinates, while Qt wants screen ones. Rounding goes outward:
        // a frame from x 10.4 to 30.6 covers 10 to 31.
        return e->frame.translated(m_host->mapToGlobal(QPointF(0, 0))).toAlignedRect();
    }
    QAccessible::Role role() const override
    {
        const AccessibleElement* e = element();
        return e ? qtRole(e->role) : QAccessible::NoRole;
    }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        const AccessibleElement* e = element();
        if (!e) {
            s.invalid = true;
            return s;
        }
        s.disabled = !e->enabled;
        s.invisible = !m_host->isVisible() || e->frame.isEmpty();
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType t) override
    {
        // The cast must come before the conversion to void*: the action interface is a second base
        // and may sit at a different address from `this`.
        return t == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QStringList actionNames() const override
    {
        const AccessibleElement* e = element();
        if (e && e->role == AccessibleRole::button && e->enabled)
            return { pressAction() };
        return {};
    }
    void doAction(const QString& name) override
    {
        if (name == pressAction() && m_host)
            m_host->pressAccessible(m_path);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    // Clears itself when the host is destroyed, because Qt may still hold this interface
    // afterwards.
    QPointer<Host> m_host;
    QString m_path;
};

// The host widget, whose children are its child widgets and then its elements.
class HostAccessible : public QAccessibleWidget {
public:
    explicit HostAccessible(Host* host)
        : QAccessibleWidget(host, QAccessible::Grouping)
    {
    }
    ~HostAccessible() override
    {
        // Registered interfaces belong to Qt's cache, so they are released by id and not with
        // delete.
        for (const QAccessible::Id id : std::as_const(m_ids))
            QAccessible::deleteAccessibleInterface(id);
    }

    Host* host() const { return static_cast<Host*>(widget()); }

    int childCount() const override
    {
        return QAccessibleWidget::childCount() + (host() ? int(host()->accessibleElements().size()) : 0);
    }
    QAccessibleInterface* child(int index) const override
    {
        const int widgets = QAccessibleWidget::childCount();
        if (index < widgets)
            return QAccessibleWidget::child(index);
        if (!host())
            return nullptr;
        const auto& elements = host()->accessibleElements();
        // Element indexes start after the widgets: with two child widgets, index 3 is elements[1].
        const size_t i = size_t(index - widgets);
        return i < elements.size() ? elementInterface(elements[i].path) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        // Elements are matched by path, not by address. Any other kind of interface is left to the
        // widget base class.
        if (const auto* e = dynamic_cast<const ElementAccessible*>(child)) {
            if (!host() || e->host() != host())
                return -1;
            const auto& elements = host()->accessibleElements();
            for (size_t i = 0; i < elements.size(); ++i)
                if (elements[i].path == e->path())
                    return QAccessibleWidget::childCount() + int(i);
            return -1;
        }
        return QAccessibleWidget::indexOfChild(child);
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        if (QAccessibleInterface* w = QAccessibleWidget::childAt(x, y))
            return w;
        if (!host())
            return nullptr;
        const QPointF local = host()->mapFromGlobal(QPointF(x, y));
        const auto& elements = host()->accessibleElements();
        // Later elements are declared later and drawn over earlier ones.
        for (auto it = elements.rbegin(); it != elements.rend(); ++it)
            if (it->frame.contains(local))
                return elementInterface(it->path);
        return nullptr;
    }

    QAccessibleInterface* elementInterface(const QString& path) const
    {
        prune();
        // The cache may have dropped an interface whose id is still held here. The lookup then
        // gives null, and a new interface is registered under the same path.
        if (const auto it = m_ids.constFind(path); it != m_ids.constEnd())
            if (QAccessibleInterface* iface = QAccessible::accessibleInterface(*it))
                return iface;
        auto* iface = new ElementAccessible(host(), path);
        m_ids.insert(path, QAccessible::registerAccessibleInterface(iface));
        return iface;
    }

private:
    // Interfaces of elements that are gone are dropped once per layout pass.
    void prune() const
    {
        // Many lookups within one layout pass cost a single sweep.
        if (!host() || m_pass == host()->pass())
            return;
        m_pass = host()->pass();
        const auto& elements = host()->accessibleElements();
        for (auto it = m_ids.begin(); it != m_ids.end();) {
            const bool present = std::any_of(
                elements.begin(), elements.end(), [&](const AccessibleElement& e) { return e.path == it.key(); });
            if (present) {
                ++it;
            } else {
                QAccessible::deleteAccessibleInterface(it.value());
                it = m_ids.erase(it);
            }
        }
    }

    // Path to Qt id, mutable because interfaces are made and dropped inside const queries.
    mutable QHash<QString, QAccessible::Id> m_ids;
    mutable quint64 m_pass = 0;
};

QAccessibleInterface* hostFactory(const QString& className, QObject* object)
{
    // Qt offers the class names of an object from the most derived upward, so subclasses of the
    // host match here too. Null lets other factories try.
    if (className != QLatin1String("ui::Host"))
        return nullptr;
    if (auto* host = qobject_cast<Host*>(object))
        return new HostAccessible(host);
    return nullptr;
}

} // namespace

std::vector<AccessibleElement> accessibleElements(Node* root)
{
    std::vector<AccessibleElement> out;
    if (root)
        collect(root, {}, {}, true, out);
    return out;
}

// Compares position by position. Any difference in count, order, path, role or enabled state gives
// one reset with index -1; otherwise an element can yield a name change, a value change or both.
// If only the second label differs, the result is a single name change with index 1.
std::vector<AccessibilityChange> accessibilityChanges(
    const std::vector<AccessibleElement>& before, const std::vector<AccessibleElement>& after)
{
    using Kind = AccessibilityChange::Kind;
    bool sameShape = before.size() == after.size();
    for (size_t i = 0; sameShape && i < after.size(); ++i)
        sameShape = before[i].path == after[i].path && before[i].role == after[i].role
            && before[i].enabled == after[i].enabled;
    if (!sameShape)
        return { { Kind::reset, -1 } };
    std::vector<AccessibilityChange> out;
    for (size_t i = 0; i < after.size(); ++i) {
        if (before[i].label != after[i].label)
            out.push_back({ Kind::name, int(i) });
        if (before[i].value != after[i].value)
            out.push_back({ Kind::value, int(i) });
    }
    return out;
}

void installAccessibility()
{
    // A static local is initialised once, so repeated calls do not install the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(hostFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

void announceAccessibility(
    Host& host, std::vector<AccessibleElement>& announced, const std::function<void(QAccessibleEvent*)>& send)
{
    // Events live on the stack of the loop below, so `send` must not keep the pointer.
    auto post = [&send](QAccessibleEvent* e) {
        if (send)
            send(e);
        else
            QAccessible::updateAccessibility(e);
    };
    const std::vector<AccessibleElement>& now = host.accessibleElements();
    const auto changes = accessibilityChanges(announced, now);
    // Stored after the comparison but before the early returns, so changes found while no suitable
    // interface exists are not announced later.
    announced = now;
    if (changes.empty())
        return;
    auto* root = dynamic_cast<HostAccessible*>(QAccessible::queryAccessibleInterface(&host));
    if (!root)
        return;
    for (const AccessibilityChange& c : changes) {
        if (c.kind == AccessibilityChange::Kind::reset) {
            QAccessibleEvent e(&host, QAccessible::ObjectReorder);
            post(&e);
            continue;
        }
        // The index fits `now`, since name and value changes are reported only when both lists
        // have the same shape.
        QAccessibleInterface* iface = root->elementInterface(now[size_t(c.index)].path);
        if (c.kind == AccessibilityChange::Kind::name) {
            QAccessibleEvent e(iface, QAccessible::NameChanged);
            post(&e);
        } else {
            QAccessibleValueChangeEvent e(iface, now[size_t(c.index)].value);
            post(&e);
        }
    }
}

} // namespace ui
