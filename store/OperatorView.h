#pragma once

#include <QString>

// What the operator is shown of the pools, the same in the console and in rolvan-admin.

// A password as it may be shown: every second character, from the second on, is replaced by "*".
QString maskPassword(const QString &password);

// Free, held and switched-off entries of one pool.
struct PoolTally
{
    int free = 0;
    int held = 0;
    int off = 0;
    int unreadable = 0; // entries that do not decode: listed, never handed out

    int total() const { return free + held + off + unreadable; }
    // Entries it hands out, and none free: every request is denied until one comes back.
    bool dry() const { return held > 0 && free == 0; }

    void add(const QString &holderIp, bool enabled);
};
