#pragma once

#include "store/IniFile.h"
#include "store/UsageEvent.h"

#include <QString>

#include <functional>

class Settings;

// List.ini and the store key its texts are scrambled with: what the CD-key and account operations
// share. Section names of the file live here too, so that no operation spells them twice.
class KeyList final
{
public:
    KeyList(const QString &path, Settings &settings);
    Q_DISABLE_COPY_MOVE(KeyList)

    IniFile &file() { return m_file; }
    Settings &settings() { return m_settings; }

    // The scrambler with the store key of the moment. An operation takes one and uses it
    // throughout, so cdset.ini is looked at once per operation, not once per entry.
    struct Codec
    {
        quint16 storeKey;
        QString encode(const QString &clearText) const;
        QString decode(const QString &storedText) const;
    };
    Codec codec();

    static const QString UseCdkey;    // stored key -> holder IP, all game types
    static const QString IdUseTime;   // client IP -> time of its last account hand-out
    static const QString LastUseMark; // sections whose name holds it are never swept
    static QString lastUseSection(const QString &gameType) { return gameType + u"_LastUseCdkey"; }
    static QString holderSection(const QString &service) { return u"Use" + service; }

    // Whether List.ini and the store key can be read now; an operation fails with FileError
    // while they cannot. Costs a look at each file's stamp when nothing changed.
    bool readable();

    // Reads List.ini and encodes each section as a commit writes it, so that the first commit
    // costs what later ones do. Throws FileError when the file cannot be read.
    void prepare();

    // Runs `work`, operations of the pools, as one transaction of List.ini: one lock, waited for
    // up to `lockTimeout`, one commit.
    void transaction(const std::function<void()> &work,
                     std::chrono::milliseconds lockTimeout = IniFile::LockTimeout);

    // False for the sections that keep the books rather than accounts: the CD-key pools,
    // "UseCdkey", "ID_UseTime", the last-use sections and the holder section of another section.
    static bool isAccountPool(const IniDocument &doc, const QString &section);

    // Removes every entry whose value is exactly `ip`, in every section but the last-use ones.
    // With `alsoNamedByIp`, entries named `ip` go too, without counting as a release.
    // Returns whether a holding went; each that went is noted as released for `reason`.
    bool sweepIp(IniDocument &doc, const QString &ip, bool alsoNamedByIp,
                 UsageEvent::Reason reason);
    // Removes every entry of the holder section whose value is exactly `ip`, noting each as
    // released for `reason`; true when one went.
    bool releaseHoldings(IniDocument &doc, const QString &holders, const QString &ip,
                         UsageEvent::Reason reason);

    // The pool an entry of a holder section ("UseCdkey" or "Use" and an account pool) belongs to,
    // as the file spells it; empty when the entry is not listed in a pool.
    static QString poolOfHolding(const IniDocument &doc, const QString &holders,
                                 const QString &entry);

    // Usage events: hand-outs and releases as the operations make them, denials as the service
    // answers them. `observer` hears of each once its transaction is committed, in order, and never
    // of one that was undone; it must not change List.ini.
    void setUsageObserver(std::function<void(const UsageEvent &)> observer);
    void noteHandOut(const QString &pool, const QString &entry, const QString &ip);
    void noteRelease(const QString &pool, const QString &entry, const QString &ip,
                     UsageEvent::Reason reason);
    void noteDenial(const QString &pool, const QString &ip);

private:
    void note(UsageEvent event);

    IniFile m_file;
    Settings &m_settings;
    std::function<void(const UsageEvent &)> m_usageObserver;
};
