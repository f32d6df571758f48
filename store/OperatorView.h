#pragma once

#include <QString>

#include <algorithm>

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

// The two pools of a CD-key pair seen as one: a client is handed a key of each at once, so the
// pair has as many free as the scarcer pool and runs dry with it.
struct PairTally
{
    PoolTally base;
    PoolTally expansion;

    int free() const { return std::min(base.free, expansion.free); }
    int total() const { return std::min(base.total(), expansion.total()); }
    // The pool a dry pair ran out of (the base when both did).
    const PoolTally &scarcer() const { return base.dry() || !expansion.dry() ? base : expansion; }
    bool dry() const { return scarcer().dry(); }
};
