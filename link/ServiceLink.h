#pragma once

#include "ops/ServiceState.h"
#include "store/UsageEvent.h"
#include "update/GameCatalogue.h"

#include <QObject>

// How a console reaches the key service it shows, wherever the service runs: the service's state
// when asked for it, the notices the service raises, and the game lists. The console edits the
// pools through a store of its own (ConsoleStore), never through this.
class ServiceLink : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ServiceLink)

public:
    using QObject::QObject;
    ~ServiceLink() override = default;

    // Whether the service runs in another process and this console is attached to it.
    virtual bool isAttached() const = 0;
    // Asks for the service's state of the moment: stateArrived() or stateUnreachable() follows.
    virtual void requestState() = 0;
    // A release the console made in List.ini, for the usage report as the service's own go.
    virtual void noteUsage(const UsageEvent &event) = 0;
    // Sends `message` as the service sends a reply, to the group and as a broadcast. False where
    // the console has no way to (attached to another process).
    virtual bool sendTest(const QString &message) = 0;

Q_SIGNALS:
    void stateArrived(const ServiceState &state);
    // Why the state could not be had, in the words of the network or the file it came from.
    void stateUnreachable(const QString &why);
    // A pool ran dry: `held` of its `available` entries are handed out.
    void poolExhausted(const QString &pool, int held, int available);
    void gameListsChanged(const GameLists &lists);
    // An update starts: the console tells the operator for 3 seconds.
    void updateNotice(const QString &caption, const QString &text);
    // A version higher than the running one waits for the package manager.
    void newerVersionAvailable(const QString &version);
};
