/*
 * Forwards each reply at once or queues it, as one flag decides.
 */
#include "service/ReplyHold.h"

void ReplyHold::answer(const Reply &reply)
{
    if (m_holding)
        m_held.push_back(reply);
    else
        m_next.answer(reply);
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
