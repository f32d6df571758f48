#include "service/ReplyHold.h"

void ReplyHold::Process_Ack_CdkeyInfo(const QString &reply)
{
    if (m_holding)
        m_held.append(reply);
    else
        m_next.Process_Ack_CdkeyInfo(reply);
}

void ReplyHold::hold()
{
    m_holding = true;
}

void ReplyHold::stop()
{
    m_holding = false;
    m_held.clear();
}
