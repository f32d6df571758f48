#include "service/ReplyHold.h"

void ReplyHold::Process_Ack_CdkeyInfo(const QString &Str_)
{
    if (m_holding)
        m_held.append(Str_);
    else
        m_next.Process_Ack_CdkeyInfo(Str_);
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
