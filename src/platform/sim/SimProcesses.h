#pragma once

#include "platform/Processes.h"

#include <QHash>

// Real /bin/sh processes, detached into their own session. The commands get
// `binDir` first on their PATH (so they find our `defaults` and the shims)
// and the simulated Mac's root in VARNET_MAC_ROOT.
class SimProcesses : public Processes {
public:
    SimProcesses(QString binDir, QString root);

    std::optional<qint64> startDetached(const QString& command) override;
    void terminate(qint64 pid) override;
    bool isRunning(qint64 pid) const override;
    qint64 currentProcessID() const override;

private:
    QString m_binDir;
    QString m_root;
};
