#pragma once

#include <QString>

#include <functional>

class QJsonObject;

class Accounts;
class CdKeys;
class KeyList;
class Liveness;
class ReplySink;

// What the server does with one client message: hands out a key pair or an account and answers,
// releases what a client holds, notes that it is alive, or sends the whole key list.
// Store errors and failed sends end the handling of that message by an exception.
class RequestHandler final
{
public:
    RequestHandler(KeyList &list, CdKeys &cdKeys, Accounts &accounts, Liveness &liveness,
                   ReplySink &replies);
    Q_DISABLE_COPY_MOVE(RequestHandler)

    // One message, as JSON text.
    void Process_Cdkey(const QString &text);
    // The answer to "query_cdkey_list": the whole key list, while the file exists.
    void Process_Send_CdkeyList(const QString &ip);
    // Runs `work`, the handling of several messages, as one transaction: their changes are
    // committed together, or, when `work` or the commit throws, none of them is kept.
    void transaction(const std::function<void()> &work);

private:
    struct Query;
    void answerQuery(const Query &query);
    QJsonObject answerKeyPair(const Query &query, const QString &baseType,
                              const QString &expansionType);
    QJsonObject answerAccount(const Query &query);
    void reply(const Query &query, QJsonObject &answer);

    KeyList &m_list;
    CdKeys &m_cdKeys;
    Accounts &m_accounts;
    Liveness &m_liveness;
    ReplySink &m_replies;
};
