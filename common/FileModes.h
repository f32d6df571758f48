#pragma once

#include <QFileDevice>
#include <QString>

// The modes of what the programs create in the installation's folder. The service and the
// operators share it through one group, each with their own umask: a file one of them creates
// must stay usable by the others, so files get 0660 and folders 0770 whatever the umask. In the
// installation's folder, which is setgid (2770), a new folder is setgid too, and new files in it
// take its group. A file that exists keeps its mode.

// 0660: what a file created by any of the programs gets.
inline constexpr QFileDevice::Permissions SharedFileMode =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
    | QFileDevice::WriteUser | QFileDevice::ReadGroup | QFileDevice::WriteGroup;

// Creates the folder and any missing parent, each created one with mode 0770 and the setgid bit
// of its parent. False, with errno set, when one cannot be created or given its mode.
bool makeSharedFolder(const QString &path);
