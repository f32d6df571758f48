#pragma once

#include <QString>

// Marks the running server by a name that the system frees when the process ends, however it
// ends: a socket in Linux's abstract namespace, so a crash leaves no stale lock behind. It needs
// no event loop, so it can be taken before anything else starts.
class SingleInstance final
{
public:
    static inline const QString Name = QStringLiteral("Tavro Rired Odidod");

    explicit SingleInstance(const QString &name = Name);
    ~SingleInstance();
    Q_DISABLE_COPY_MOVE(SingleInstance)

    // False when another process holds the name.
    bool isFirst() const { return m_socket >= 0; }

private:
    int m_socket = -1;
};
