#pragma once

#include "platform/LoginItems.h"

#include <QString>

class PreferenceDomain;

// Opening at login: the registration lives in the operating system; we keep
// only whether the one-time registration of the first start has been done.
namespace LoginItem {

enum class State { on, off, needsApproval };

inline const QString setUpKey = QStringLiteral("loginItemSetUp");

State state(const LoginItems& items);
// False with the service's description when the change failed.
bool setEnabled(LoginItems& items, bool enabled, QString* error = nullptr);

// On the first start from a proper install location, registers once. A run
// from a disk image or a translocated copy leaves it for a later start.
void setUpIfNeeded(PreferenceDomain& defaults, const QString& bundlePath, bool underTestRun, LoginItems& items);

} // namespace LoginItem
