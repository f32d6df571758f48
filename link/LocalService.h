#pragma once

#include "link/ServiceLink.h"

class KeyService;
class Operations;
class UpdateFlow;

// The key service of this process, which may run on a thread of its own: every call reaches it as
// an event on its thread, and what it says comes back as one on the console's, so neither ever
// waits for the other.
class LocalService final : public ServiceLink
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LocalService)

public:
    LocalService(KeyService &service, Operations &operations, UpdateFlow &updates,
                 QObject *parent = nullptr);

    bool isAttached() const override { return false; }
    void requestState() override;
    void noteUsage(const UsageEvent &event) override;
    bool sendTest(const QString &message) override;

private:
    KeyService &m_service;
    Operations &m_operations;
};
