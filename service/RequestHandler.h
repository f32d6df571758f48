#pragma once

#include "service/LineBudget.h"
#include "service/NewHolderLimit.h"

#include <QString>

#include <functional>
#include <utility>

class QJsonObject;

class Accounts;
class CdKeys;
class KeyList;
class Liveness;
class ReplySink;
class SenderLog;
class TRecvData;

// What the server does with one client message: hands out a key pair or an account and answers,
// releases what a client holds, notes that it is alive, or sends the whole key list to the PCs the
// settings allow it to. A PC that holds as many pairs of a game as it may is answered with one it
// holds, so that no PC can empty a pool; and only so many addresses a minute get a first entry
// (NewHolderLimit). A reply echoes the request's members cut to Protocol::EchoedChars. Store
// errors and failed sends end the handling of that message by an exception. Each handling returns
// what became of the request, in a few words for its line in the log; the steps are logged at the
// debug level, within the sender's budget (`log`).
class RequestHandler final
{
public:
    RequestHandler(KeyList &list, CdKeys &cdKeys, Accounts &accounts, Liveness &liveness,
                   ReplySink &replies, SenderLog &log);
    Q_DISABLE_COPY_MOVE(RequestHandler)

    // One message. What became of it: "Diablo2 ack", "Steam none", "released"…
    QString Process_Cdkey(const TRecvData &message);
    // The answer to "query_cdkey_list": the whole key list, while the file exists, to a PC listed
    // in "key_list_clients"; others get nothing, and a log line a minute. What became of it:
    // "list sent", "list refused" or "no list".
    QString Process_Send_CdkeyList(const TRecvData &message);
    // Runs `work`, the handling of several messages, as one transaction: their changes are
    // committed together, or, when `work` or the commit throws, none of them is kept. Never waits
    // for the lock of List.ini: throws LockError at once while another program holds it. While
    // List.ini or its store key cannot be read, `work` runs without the store: queries are
    // answered "none", releases and key lists wait for the file, heartbeats count as ever.
    void transaction(const std::function<void()> &work);

private:
    // Each returns what became of the query.
    QString answerQuery(const TRecvData &query);
    QString answerKeyPair(const TRecvData &query, const QString &baseType,
                          const QString &expansionType, QJsonObject &answer);
    QString answerAccount(const TRecvData &query, QJsonObject &answer);
    void reply(const TRecvData &query, QJsonObject &answer);
    // The pair `ip` already holds, when it holds as many as it may; empty keys otherwise.
    std::pair<QString, QString> heldPair(const QString &ip, const QString &baseType,
                                         const QString &expansionType);

    KeyList &m_list;
    CdKeys &m_cdKeys;
    Accounts &m_accounts;
    Liveness &m_liveness;
    ReplySink &m_replies;
    SenderLog &m_log;
    LineBudget m_listRefusals;
    NewHolderLimit m_newHolders;
    bool m_withoutStore = false; // inside a transaction() that cannot read the store
};
