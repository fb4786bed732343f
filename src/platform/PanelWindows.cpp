/*
 * The base answer is null; a platform overrides it where it can.
 */
#include "platform/PanelWindows.h"

#include "platform/PanelPresenter.h"

std::unique_ptr<PanelPresenter> PanelWindows::presenter(quintptr)
{
    return nullptr;
}
