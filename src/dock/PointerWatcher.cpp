/*
 * Builds an invisible view that relays pointer locations to an action. Each run of the component
 * stores the newest action in per-view state and connects again only when the environment yields a
 * different DockPointer. The signal then calls whatever action is stored at that moment.
 */
#include "dock/PointerWatcher.h"

#include "model/DockPointer.h"

#include <memory>

using namespace ui;

namespace {

struct WatchState {
    DockPointer* pointer = nullptr;
    QMetaObject::Connection connection;
    // The latest action handed in; the connection reads it, so a rebuilt
    // view's action is the one called.
    std::shared_ptr<PointerAction> action = std::make_shared<PointerAction>();

    WatchState() = default;
    WatchState(const WatchState&) = delete;
    WatchState& operator=(const WatchState&) = delete;
    // Needed because the connection's context is the pointer, which can outlive this view.
    ~WatchState() { QObject::disconnect(connection); }
};

} // namespace

View PointerWatcher(PointerAction action)
{
    return Component([action](Context& ctx) -> View {
        WatchState& st = ctx.state<WatchState>();
        *st.action = action;
        DockPointer* pointer = ctx.object<DockPointer>();
        if (pointer != st.pointer) {
            QObject::disconnect(st.connection);
            st.pointer = pointer;
            if (pointer) {
                // Held weakly, so once the state is gone the lock fails and the location is
                // dropped.
                const std::weak_ptr<PointerAction> latest = st.action;
                st.connection = QObject::connect(pointer, &DockPointer::locationChanged, pointer, [pointer, latest] {
                    if (const auto act = latest.lock(); act && *act)
                        (*act)(pointer->location());
                });
            }
        }
        return Rectangle().fill(Color::clear).allowsHitTesting(false);
    });
}

View onPointerChange(const View& view, PointerAction action)
{
    return view.background(PointerWatcher(std::move(action)), align::center);
}
