/*
 * Decides what each client message changes in the store and what it is answered. A query starts
 * with a "none" answer, which turns into an "ack" only once a key pair or an account was found;
 * the changes run inside a list transaction, and the reply leaves after it. When transaction()
 * finds the list unreadable it sets a flag for the length of the work, and the handlers that need
 * the store check that flag before they touch it. Liveness is told of queries and releases only
 * after their transaction has returned.
 */
#include "service/RequestHandler.h"

#include "common/IniToJson.h"
#include "common/Log.h"
#include "common/TickSource.h"
#include "service/Liveness.h"
#include "service/Protocol.h"
#include "service/ReplySink.h"
#include "service/SenderLog.h"
#include "service/TRecvData.h"
#include "store/Accounts.h"
#include "store/CdKeys.h"
#include "store/KeyList.h"
#include "store/Settings.h"

#include <QJsonObject>
#include <QScopedValueRollback>

#include <algorithm>

using namespace Qt::StringLiterals;

using namespace Protocol;

namespace {

// One refusal line per address in this window, as the budget is built with a limit of 1.
constexpr quint32 ListRefusalLogWindowMs = 60000;

} // namespace

RequestHandler::RequestHandler(KeyList &list, CdKeys &cdKeys, Accounts &accounts,
                               Liveness &liveness, ReplySink &replies, SenderLog &log)
    : m_list(list)
    , m_cdKeys(cdKeys)
    , m_accounts(accounts)
    , m_liveness(liveness)
    , m_replies(replies)
    , m_log(log)
    , m_listRefusals(TickSource::system(), 1, ListRefusalLogWindowMs)
    , m_newHolders(TickSource::system())
{}

QString RequestHandler::Process_Cdkey(const TRecvData &message)
{
    // The budget is asked before the message is turned into text, so a left-out line costs no JSON
    // or masking.
    if (m_log.allowStep(message.ip))
        DebugLog(u"Process_Cdkey : " + message.loggable());

    const QString &command = message.command;
    if (command == Command::QueryCdkey || command == Command::QueryLoginId)
        return answerQuery(message);
    if (command == Command::ClearCdkey) {
        // An unreadable store ends the release here, before Liveness hears of it: the PC is not
        // noted as released while its holdings stand.
        if (m_withoutStore)
            return u"not released: the store cannot be read"_s;
        bool released = false;
        m_list.transaction([&] {
            released = m_cdKeys.Clear_All_Key(message.ip, UsageEvent::Reason::ClientAsked);
            // The call stands left of the ||, so accounts are released even when keys already
            // were; the other way round, short-circuiting would skip them.
            released = m_accounts.releaseEverythingOf(message.ip, UsageEvent::Reason::ClientAsked)
                       || released;
        });
        // Reached only when the transaction did not throw.
        m_liveness.noteReleased(message.ip);
        return released ? u"released"_s : u"nothing held"_s;
    }
    // Needs no store, so heartbeats count while the list cannot be read.
    if (command == Command::Alive) {
        m_liveness.recordAlive(message.ip);
        return u"alive"_s;
    }
    return u"ignored"_s;
}

QString RequestHandler::answerQuery(const TRecvData &query)
{
    // The path alone picks the kind of answer; the game matters only for accounts.
    const Answer kind = chooseAnswer(query.path);
    QJsonObject answer{
        {Member::Command, kind == Answer::Account ? Command::NoneLoginId : Command::NoneCdkey}};
    // Comes before the new-holder limit, so queries made while the store is unreadable use up none
    // of it.
    if (m_withoutStore) {
        reply(query, answer);
        return u"none: the store cannot be read"_s;
    }
    // The client sees the same "none" as for an empty pool; only the outcome text says "denied",
    // and no denial is noted in the list.
    if (!m_newHolders.admit(query.ip, m_list.settings().newHoldersPerMinute())) {
        reply(query, answer);
        // Key pairs are named by their base type. An account's pool name may be empty, and the
        // outcome is then just "denied".
        const QString pool = kind == Answer::DiabloPair     ? u"Diablo2"_s
                             : kind == Answer::WarcraftPair ? u"WarCraft3"_s
                                                            : m_accounts.poolName(query.game);
        return pool.isEmpty() ? u"denied"_s : pool + u" denied";
    }
    QString outcome;
    // What one request changes is committed at once, before the reply announces it.
    m_list.transaction([&] {
        switch (kind) {
        case Answer::DiabloPair:
            outcome = answerKeyPair(query, u"Diablo2"_s, u"Diablo2_Exp"_s, answer);
            break;
        case Answer::WarcraftPair:
            // A Warcraft III client gives back all it held, even when no pair is free.
            m_accounts.releaseEverythingOf(query.ip, UsageEvent::Reason::Replaced);
            outcome = answerKeyPair(query, u"WarCraft3"_s, u"WarCraft3_Exp"_s, answer);
            break;
        case Answer::Account:
            outcome = answerAccount(query, answer);
            break;
        }
    });
    // The command is read back from the answer, as the helpers change it to an ack only on
    // success. Liveness thus learns whether the PC was given something.
    const QString command = answer.value(Member::Command).toString();
    m_liveness.noteQuery(query.ip, command == Command::AckCdkey || command == Command::AckLoginId);
    // Last, because a transaction that throws must leave the client without a promise of keys that
    // were not kept.
    reply(query, answer);
    return outcome;
}

QString RequestHandler::answerKeyPair(const TRecvData &query, const QString &baseType,
                                      const QString &expansionType, QJsonObject &answer)
{
    // Set first so that each early return below leaves a complete refusal.
    answer.insert(Member::Command, Command::NoneCdkey);
    auto [base, expansion] = heldPair(query.ip, baseType, expansionType);
    // heldPair() returns two empty keys when the PC may still get a new pair, so the base key
    // alone tells the cases apart.
    const bool held = !base.isEmpty();
    if (!held) {
        // A pair goes out whole or not at all: the expansion pool is asked only when a base key
        // is free, and nothing is marked unless both are.
        base = m_cdKeys.Get_Cdkey(baseType);
        // The denial is noted against the pool that ran dry, base or expansion, which may differ
        // from the game the client asked for.
        if (base.isEmpty()) {
            m_list.noteDenial(baseType, query.ip);
            return baseType + u" none";
        }
        expansion = m_cdKeys.Get_Cdkey(expansionType);
        if (expansion.isEmpty()) {
            m_list.noteDenial(expansionType, query.ip);
            return expansionType + u" none";
        }
    }
    // Both keys are set for the PC on either path, a held pair included.
    m_cdKeys.Set_Cdkey(baseType, base, query.ip);
    m_cdKeys.Set_Cdkey(expansionType, expansion, query.ip);
    answer.insert(Member::Command, Command::AckCdkey);
    answer.insert(Member::OrgKey, base);
    answer.insert(Member::ExpKey, expansion);
    return baseType + (held ? u" held" : u" ack");
}

QString RequestHandler::answerAccount(const TRecvData &query, QJsonObject &answer)
{
    answer.insert(Member::Command, Command::NoneLoginId);
    QString id;
    QString password;
    QString suffix;
    // On failure the function returns before replaceHoldingsWith(), so it takes nothing from the
    // PC, unlike a Warcraft III query, which releases the PC's accounts first.
    if (!m_accounts.Get_AutoLoginId(query.game, query.param, id, password, suffix)) {
        // A game that names no pool is no pool running dry, and a client's text must not become
        // a pool of the report, nor of the log.
        const QString pool = m_accounts.poolName(query.game);
        if (pool.isEmpty())
            return u"not a pool"_s;
        m_list.noteDenial(pool, query.ip);
        return pool + u" none";
    }
    // The id and suffix are logged, the password is not.
    if (m_log.allowStep(query.ip))
        DebugLog(u"ack_loginid: %1, %2"_s.arg(id, suffix));
    // Runs only once an account was found, and inside the transaction that answerQuery() opened.
    m_accounts.replaceHoldingsWith(query.game, id, suffix, query.ip);
    answer.insert(Member::Command, Command::AckLoginId);
    answer.insert(Member::Id, id);
    answer.insert(Member::Pass, password);
    if (m_log.allowStep(query.ip))
        DebugLog(u"ack_loginid : " + id);
    return m_accounts.poolName(query.game) + u" ack " + id;
}

std::pair<QString, QString> RequestHandler::heldPair(const QString &ip, const QString &baseType,
                                                     const QString &expansionType)
{
    const QStringList bases = m_cdKeys.heldBy(baseType, ip);
    // Without a base key there is no pair to send again, and the expansion keys need not be looked
    // up.
    if (bases.isEmpty())
        return {};
    const QStringList expansions = m_cdKeys.heldBy(expansionType, ip);
    // The shorter list counts the whole pairs. With pairsPerPc() at 2, a PC holding 2 base keys
    // and 1 expansion key has 1 pair, and 1 < 2 lets it have a new one; with 2 of each it gets the
    // first of each again.
    if (std::min(bases.size(), expansions.size()) < m_list.settings().pairsPerPc())
        return {};
    if (m_log.allowStep(ip))
        DebugLog(u"%1 holds %2 pair(s) of %3 already; one of them is sent again"_s.arg(ip)
                     .arg(std::min(bases.size(), expansions.size()))
                     .arg(baseType));
    return {bases.first(), expansions.first()};
}

void RequestHandler::reply(const TRecvData &query, QJsonObject &answer)
{
    // The address goes back whole, as it is also the reply's addressee; the other echoed members
    // are cut, so a long request cannot make a long reply.
    answer.insert(Member::Ip, query.ip);
    answer.insert(Member::Path, query.path.left(EchoedChars));
    answer.insert(Member::Game, query.game.left(EchoedChars));
    answer.insert(Member::Param, query.param.left(EchoedChars));
    answer.insert(Member::Process, query.process.left(EchoedChars));
    // The transport of the query travels with the reply and decides the way back.
    m_replies.answer({answer, query.ip, query.Type_});
}

void RequestHandler::transaction(const std::function<void()> &work)
{
    // The files' state is logged and shown where it is watched (StoreHealth), not per request.
    if (!m_list.readable()) {
        // Puts the flag back when the scope ends, even if the work throws; otherwise later
        // messages would be handled as if the store were still unreadable.
        const QScopedValueRollback withoutStore(m_withoutStore, true);
        work();
        return;
    }
    // The service's thread also answers the endpoints: it must never sit in a lock.
    m_list.transaction(work, IniFile::NoWait);
}

QString RequestHandler::Process_Send_CdkeyList(const TRecvData &message)
{
    const QString &ip = message.ip;
    // Tested before the client list, so no refusal is logged for a PC while the store is
    // unreadable.
    if (m_withoutStore)
        return u"no list: the store cannot be read"_s;
    if (!m_list.settings().keyListClients().contains(ip)) {
        // Only the log line is limited; the list is refused every time, and the client gets no
        // reply.
        if (m_listRefusals.allow(ip))
            DebugLog(u"Process_Send_CdkeyList : %1 is not in key_list_clients of "
                     "cdset.ini; no key list sent, logged once a minute"_s.arg(ip));
        return u"list refused"_s;
    }
    // A missing file also ends without a reply.
    if (!m_list.file().exists())
        return u"no list"_s;
    const QJsonObject answer{{Member::Command, Command::QueryCdkeyList},
                             {Member::Ip, ip},
                             {Member::Info, IniToJson(m_list.file().document())}};
    // Sent directly, not through reply(): it echoes the address but none of the request's other
    // members.
    m_replies.answer({answer, ip, message.Type_});
    return u"list sent"_s;
}
