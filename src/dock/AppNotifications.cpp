/*
 * Creates the shared notification centre on first use and returns that same instance afterwards.
 */
#include "dock/AppNotifications.h"

AppNotificationCenter& AppNotificationCenter::defaultCenter()
{
    static AppNotificationCenter center;
    return center;
}
