#include "menus/RightClickMenu.h"

#include "menus/MenuItems.h"
#include "ui/Host.h"

#include <QGuiApplication>
#include <QMenu>
#include <QTimer>

using namespace ui;

namespace {

struct MenuHostState {
    std::shared_ptr<RightClickMenu::MenuView> view = std::make_shared<RightClickMenu::MenuView>();
};

} // namespace

std::function<void(QMenu&, QPoint)>& RightClickMenu::MenuView::shownHook()
{
    static std::function<void(QMenu&, QPoint)> hook;
    return hook;
}

bool RightClickMenu::MenuView::press()
{
    if (!makeMenu)
        return false;
    std::unique_ptr<QMenu> menu = makeMenu();
    if (!menu)
        return false;
    popUp(*menu);
    return true;
}

QPoint RightClickMenu::MenuView::popUpPosition(QMenu& menu) const
{
    const QSize size = menuSizeWithoutAlternates(menu);
    // The menu's bottom edge sits 18 points above the icon as drawn now.
    const QPointF local(bounds.center().x() - size.width() / 2.0, bounds.top() - rise - 18 - size.height());
    return host ? host->mapToGlobal(local).toPoint() : local.toPoint();
}

void RightClickMenu::MenuView::popUp(QMenu& menu)
{
    const QPoint position = popUpPosition(menu);
    // Copies: the menu's commands may rebuild the view that set them.
    const auto open = isOpen;
    open(true);
    // Without a screen nobody could close the menu: it is over at once, as
    // an unanswered alert is.
    if (!shownHook() && QGuiApplication::platformName() == QLatin1String("offscreen")) {
        open(false);
        return;
    }
    if (const auto& hook = shownHook())
        QTimer::singleShot(0, &menu, [&menu, position, hook] { hook(menu, position); });
    {
        // What is chosen runs once the menu and its callers are done.
        const DeferredMenuCommands deferred;
        menu.exec(position);
    }
    open(false);
}

View RightClickMenu::view() const
{
    const RightClickMenu self = *this;
    return Component([self](Context& ctx) -> View {
        const auto view = ctx.state<MenuHostState>().view;
        view->makeMenu = self.makeMenu;
        view->rise = self.rise;
        view->isOpen = self.isOpen ? self.isOpen : [](bool) {};
        view->host = &ctx.host();
        if (self.anchor)
            self.anchor->view = view;
        const std::weak_ptr<MenuView> weak = view;
        return SecondaryClickArea([weak](const SecondaryClick&) {
            if (const auto v = weak.lock())
                v->press();
        }).onGeometryChange(CoordinateSpace::global(), [weak](const QRectF& frame) {
            if (const auto v = weak.lock())
                v->bounds = frame;
        });
    });
}
