// What assistive clients read of a laid-out tree: elements, their changes, and
// the interface Qt's accessibility gets for the host widget.
#include "ui/TestKit.h"
#include "ui/detail/ButtonAndTimelineNodes.h"

#include "TestMain.h"
#include <QAccessible>

#include <functional>

using namespace ui;

using Build = std::function<View()>;
// Lets QTest carry a Build in a data column. It must stand at global scope, outside the unnamed
// namespace.
Q_DECLARE_METATYPE(Build)

namespace {

// The frames expected further down rest on this size: two blocks side by side make a row of 100 x
// 40.
View block()
{
    return Rectangle().fill(Color::red).frame(50, 40);
}

// The label is set on the finished button and not on the block inside. Without an action the
// button still counts as one that takes input.
View button(const QString& label, std::function<void()> action = {})
{
    return Button(std::move(action), block()).accessibilityLabel(label);
}

QString roleName(AccessibleRole r)
{
    // There is no default branch, so a compiler can warn when a role is added but not named here.
    switch (r) {
    case AccessibleRole::button:
        return QStringLiteral("button");
    case AccessibleRole::staticText:
        return QStringLiteral("text");
    case AccessibleRole::image:
        return QStringLiteral("image");
    case AccessibleRole::group:
        return QStringLiteral("group");
    }
    return {};
}

// Writes one line per element, as role, label and value, for example "button A=a". A disabled
// element gets " off" at the end, so the expected lists also check that state.
QStringList describe(const std::vector<AccessibleElement>& elements)
{
    QStringList out;
    for (const auto& e : elements)
        out << roleName(e.role) + u' ' + e.label + u'=' + e.value + (e.enabled ? QString() : QStringLiteral(" off"));
    return out;
}

// "path|label|value", with "|off" for a button that takes no input.
std::vector<AccessibleElement> elementsFrom(const QStringList& specs)
{
    std::vector<AccessibleElement> out;
    for (const QString& s : specs) {
        // Fields left out read as empty strings. "r/0|A|" gives an empty value and an enabled
        // element, while "r/0|A||off" splits into four fields, the last of which disables it.
        const QStringList f = s.split(u'|');
        AccessibleElement e;
        e.role = AccessibleRole::button;
        e.path = f.value(0);
        e.label = f.value(1);
        e.value = f.value(2);
        e.enabled = f.value(3) != QLatin1String("off");
        // All elements share one frame, so geometry plays no part in the comparisons.
        e.frame = QRectF(0, 0, 10, 10);
        out.push_back(e);
    }
    return out;
}

// A reset concerns the whole list and is written without an index; the other kinds name the
// element they apply to.
QStringList describe(const std::vector<AccessibilityChange>& changes)
{
    QStringList out;
    for (const auto& c : changes) {
        switch (c.kind) {
        case AccessibilityChange::Kind::reset:
            out << QStringLiteral("reset");
            break;
        case AccessibilityChange::Kind::name:
            out << QStringLiteral("name %1").arg(c.index);
            break;
        case AccessibilityChange::Kind::value:
            out << QStringLiteral("value %1").arg(c.index);
            break;
        }
    }
    return out;
}

} // namespace

class TestAccessibility : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void elements_data()
    {
        QTest::addColumn<Build>("build");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("button with label and value")
            << Build([] { return button("A").accessibilityValue("a"); }) << QStringList { "button A=a" };
        // A button is an element even with nothing to call it, unlike the plain text and bare
        // shapes in the rows below.
        QTest::newRow("unlabelled button") << Build([] { return Button({}, block()); }) << QStringList { "button =" };
        // Label and value pass through the overlay, opacity and padding to the button, instead of
        // making a group around it. The overlay's own text is not listed.
        QTest::newRow("label outside wrappers reaches the button") << Build([] {
            return Button({}, block())
                .padding(4)
                .overlay(Text("x"))
                .opacity(0.5)
                .accessibilityLabel("A")
                .accessibilityValue("v");
        }) << QStringList { "button A=v" };
        QTest::newRow("outer label has the last word")
            << Build([] { return button("inner").padding(2).accessibilityLabel("outer"); })
            << QStringList { "button outer=" };
        QTest::newRow("what a button shows is not listed")
            << Build([] { return Button({}, Text("x").accessibilityLabel("inside")).accessibilityLabel("A"); })
            << QStringList { "button A=" };
        QTest::newRow("labelled text") << Build([] { return Text("Hello").accessibilityLabel("Greeting"); })
                                       << QStringList { "text Greeting=" };
        QTest::newRow("plain text") << Build([] { return Text("Hello"); }) << QStringList {};
        QTest::newRow("labelled symbol through a frame")
            << Build([] { return Symbol("sparkle").frame(10, 10).accessibilityLabel("Star"); })
            << QStringList { "image Star=" };
        // The labelled stack comes first and its button after it. The button keeps its own entry,
        // while the unlabelled block has none.
        QTest::newRow("labelled stack and the buttons in it") << Build([] {
            return HStack(0, VAlign::center, { button("A"), block() }).accessibilityLabel("Row");
        }) << QStringList { "group Row=", "button A=" };
        // Drawn by zIndex the order would be C, B, A; a reader is to get them as they were
        // written.
        QTest::newRow("declaration order, not drawing order") << Build([] {
            return HStack(0, VAlign::center, { button("A").zIndex(2), button("B"), button("C").zIndex(-1) });
        }) << QStringList { "button A=", "button B=", "button C=" };
        QTest::newRow("a value alone makes no element")
            << Build([] { return block().accessibilityValue("v"); }) << QStringList {};
        QTest::newRow("an empty label makes no element")
            << Build([] { return block().accessibilityLabel(""); }) << QStringList {};
        // This row and the next differ only in the label: without one the button disappears from
        // the list, with one it stays but reads as disabled.
        QTest::newRow("no hits, unlabelled button")
            << Build([] { return Button({}, block()).allowsHitTesting(false); }) << QStringList {};
        QTest::newRow("no hits, labelled button reads as off")
            << Build([] { return button("A").allowsHitTesting(false); }) << QStringList { "button A= off" };
        // No " off" here: a view that is not a button had no input to lose, so it still reads as
        // enabled.
        QTest::newRow("no hits, labelled view")
            << Build([] { return block().allowsHitTesting(false).accessibilityLabel("Gap"); })
            << QStringList { "group Gap=" };
        QTest::newRow("no hits, plain view") << Build([] { return block().allowsHitTesting(false); }) << QStringList {};
    }
    void elements()
    {
        QFETCH(Build, build);
        QFETCH(QStringList, expected);
        test::Harness h;
        // The tree has to be shown first, since elements are read from a laid-out host.
        h.show(build);
        QCOMPARE(describe(h.host.accessibleElements()), expected);
    }

    void framesAreLayoutTargets()
    {
        test::Harness h; // 400 x 200: the 100 x 40 row sits at (150, 80)
        // Captured by reference, so a change made here reaches the tree at its next build.
        qreal dx = 0;
        h.show([&] { return HStack(0, VAlign::center, { button("A").offset(dx, 0), button("B") }); });
        // The row is centred: (400 - 100) / 2 = 150 and (200 - 40) / 2 = 80. B follows one block
        // width further on, at 200.
        QCOMPARE(test::element(h.host, "A")->frame, QRectF(150, 80, 50, 40));
        QCOMPARE(test::element(h.host, "B")->frame, QRectF(200, 80, 50, 40));

        // Mid-animation the element already reads where the layout settles.
        h.host.withAnimation(Animation::spring(0.5, 1), [&] { dx = 30; });
        h.step(0.05);
        // Makes sure the animation is still under way; once it had ended, the settled frame would
        // prove nothing.
        QVERIFY(h.host.isAnimating());
        // The starting 150 plus the full offset of 30, although the drawn button is still on its
        // way there.
        QCOMPARE(test::element(h.host, "A")->frame, QRectF(180, 80, 50, 40));
    }

    void rebuildsShowChanges()
    {
        test::Harness h;
        QString value = "one";
        bool showB = true;
        h.show([&] {
            // The ids tie each button to its view across rebuilds, whatever else the row contains.
            Views row { button("A").accessibilityValue(value).id("a") };
            if (showB)
                row.push_back(button("B").id("b"));
            return HStack(0, VAlign::center, row);
        });
        QCOMPARE(test::element(h.host, "A")->value, QString("one"));
        QVERIFY(test::element(h.host, "B"));

        value = "two";
        showB = false;
        // Changing the captured variables has no effect by itself. The host must be told to
        // rebuild, and the queued work must run before anything is read.
        h.host.setNeedsUpdate();
        h.clock.drain();
        QCOMPARE(test::element(h.host, "A")->value, QString("two"));
        QVERIFY(!test::element(h.host, "B"));
        QCOMPARE(h.host.accessibleElements().size(), size_t(1));
    }

    void hostInterface()
    {
        test::Harness h;
        int pressed = 0;
        bool showA = true;
        QString value = "a";
        h.show([&] {
            Views row;
            if (showA)
                row.push_back(button("A", [&] { ++pressed; }).accessibilityValue(value).id("a"));
            // B counts into the same variable as A, so a press that wrongly got through would show
            // up in the total.
            row.push_back(button("B", [&] { ++pressed; }).allowsHitTesting(false).id("b"));
            return HStack(0, VAlign::center, row);
        });

        // Qt keeps and owns the interfaces it hands out here, so the test doesn't delete them.
        QAccessibleInterface* root = QAccessible::queryAccessibleInterface(&h.host);
        QVERIFY(root);
        QCOMPARE(root->childCount(), 2);
        QAccessibleInterface* a = root->child(0);
        QAccessibleInterface* b = root->child(1);
        QVERIFY(a && b);
        QCOMPARE(a->role(), QAccessible::Button);
        QCOMPARE(a->text(QAccessible::Name), QString("A"));
        QCOMPARE(a->text(QAccessible::Value), QString("a"));
        // Accessibility rectangles are in screen coordinates, so the position in the host has to
        // be mapped.
        QCOMPARE(a->rect(), QRect(h.host.mapToGlobal(QPoint(150, 80)), QSize(50, 40)));
        QCOMPARE(a->parent(), root);
        QCOMPARE(root->indexOfChild(a), 0);
        QCOMPARE(root->indexOfChild(b), 1);
        QCOMPARE(root->child(0), a); // one interface per element
        // The middle of B, which covers x from 200 to 250 and y from 80 to 120.
        const QPoint overB = h.host.mapToGlobal(QPoint(225, 100));
        QCOMPARE(root->childAt(overB.x(), overB.y()), b);

        // Pressing through the action interface runs the button's action; one that takes no input has no press.
        QVERIFY(a->actionInterface());
        QCOMPARE(a->actionInterface()->actionNames(), QStringList { QAccessibleActionInterface::pressAction() });
        a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(pressed, 1);
        QVERIFY(b->state().disabled);
        // The action interface is still there for a disabled button; it just offers nothing.
        // Pressing anyway must leave the count at 1.
        QVERIFY(b->actionInterface()->actionNames().isEmpty());
        b->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(pressed, 1);

        // The interface reads the latest layout; a removed view's element goes invalid.
        value = "changed";
        h.host.setNeedsUpdate();
        h.clock.drain();
        // Read through the pointer fetched before the rebuild: the interface stays with its
        // element and doesn't keep a copy of the old value.
        QCOMPARE(a->text(QAccessible::Value), QString("changed"));
        showA = false;
        h.host.setNeedsUpdate();
        h.clock.drain();
        QCOMPARE(root->childCount(), 1);
        QCOMPARE(root->child(0)->text(QAccessible::Name), QString("B"));
        // Only index 0 is left, and asking beyond the end gives null.
        QVERIFY(!QAccessible::queryAccessibleInterface(&h.host)->child(1));
        // The pointer fetched when B was second now finds it first, so an interface follows its
        // view and not its position.
        QCOMPARE(root->indexOfChild(b), 0);
    }

    // Collects the events in a list instead of sending them to Qt, which lets their number, order
    // and content be compared after each rebuild.
    void announcements()
    {
        test::Harness h;
        QString label = "A";
        QString value = "one";
        bool showB = true;
        h.show([&] {
            Views row { button(label).accessibilityValue(value).id("a") };
            if (showB)
                row.push_back(button("B").id("b"));
            return HStack(0, VAlign::center, row);
        });
        // type, then the name and value the event's element reads
        QStringList sent;
        auto collect = [&sent](QAccessibleEvent* e) {
            QString line = QString::number(int(e->type()));
            // The cast is valid because Qt uses this event class for value changes; the type is
            // checked just before.
            if (e->type() == QAccessible::ValueChanged)
                line += u' ' + static_cast<QAccessibleValueChangeEvent*>(e)->value().toString();
            // A reorder is written as its type alone, since it is about the list of children and
            // not about one element's name or value.
            if (QAccessibleInterface* i = e->accessibleInterface(); i && e->type() != QAccessible::ObjectReorder)
                line += u' ' + i->text(QAccessible::Name) + u'=' + i->text(QAccessible::Value);
            sent << line;
        };
        // The list is passed by reference and carries from one call to the next what has already
        // been announced. Clearing the earlier events first means each comparison sees those of a
        // single rebuild.
        auto rebuildAndAnnounce = [&](std::vector<AccessibleElement>& announced) {
            sent.clear();
            h.host.setNeedsUpdate();
            h.clock.drain();
            announceAccessibility(h.host, announced, collect);
        };
        const QString reorder = QString::number(int(QAccessible::ObjectReorder));
        const QString valueChanged = QString::number(int(QAccessible::ValueChanged));
        const QString nameChanged = QString::number(int(QAccessible::NameChanged));

        // Starts empty, so the first announcement finds everything new and sends one reorder, not
        // an event for each button.
        std::vector<AccessibleElement> announced;
        rebuildAndAnnounce(announced);
        QCOMPARE(sent, QStringList { reorder });
        rebuildAndAnnounce(announced);
        // A rebuild that alters nothing must stay silent, or clients would hear the same thing
        // again.
        QCOMPARE(sent, QStringList {});

        value = "two";
        rebuildAndAnnounce(announced);
        // The type is followed by the value the event carries and then by what the element reads,
        // so both must already be the new one.
        QCOMPARE(sent, QStringList { valueChanged + " two A=two" });
        label = "Z";
        rebuildAndAnnounce(announced);
        // The element reads its new name when the event goes out, together with the value left
        // from the step before.
        QCOMPARE(sent, QStringList { nameChanged + " Z=two" });
        showB = false;
        rebuildAndAnnounce(announced);
        QCOMPARE(sent, QStringList { reorder });
    }

    // In these rows the path says which view an element belongs to. As long as the paths match in
    // order, changes are told one by one; otherwise the whole list is reset.
    void changes_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<QStringList>("changes");
        QTest::newRow("nothing changed") << QStringList { "r/0|A|x" } << QStringList { "r/0|A|x" } << QStringList {};
        QTest::newRow("a value") << QStringList { "r/0|A|", "r/1|B|x" } << QStringList { "r/0|A|", "r/1|B|y" }
                                 << QStringList { "value 1" };
        // Both changes are reported for the same index, the name before the value.
        QTest::newRow("a name and a value")
            << QStringList { "r/0|A|x" } << QStringList { "r/0|Z|y" } << QStringList { "name 0", "value 0" };
        QTest::newRow("an element added")
            << QStringList { "r/0|A|" } << QStringList { "r/0|A|", "r/1|B|" } << QStringList { "reset" };
        // B itself is unchanged, but it moves from index 1 to 0, so reports by index would no
        // longer fit.
        QTest::newRow("an element gone") << QStringList { "r/0|A|", "r/1|B|" } << QStringList { "r/1|B|" }
                                         << QStringList { "reset" };
        // Count and label are equal here; the differing path alone has to cause the reset.
        QTest::newRow("same count, another view")
            << QStringList { "r/#a|A|" } << QStringList { "r/#b|A|" } << QStringList { "reset" };
        // Neither the name nor the value kind can express a lost input, so the list is reset
        // although the path is the same.
        QTest::newRow("a button stops taking input")
            << QStringList { "r/0|A|" } << QStringList { "r/0|A||off" } << QStringList { "reset" };
        QTest::newRow("first look") << QStringList {} << QStringList { "r/0|A|" } << QStringList { "reset" };
    }
    void changes()
    {
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        QFETCH(QStringList, changes);
        // Works on hand-made lists without a host, which allows combinations to be tested that a
        // tree would make awkward to build.
        QCOMPARE(describe(accessibilityChanges(elementsFrom(before), elementsFrom(after))), changes);
    }
};

VARNET_TEST_MAIN(TestAccessibility)
#include "test_accessibility.moc"
