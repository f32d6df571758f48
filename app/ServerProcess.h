#pragma once

#include <QString>

#include <functional>
#include <optional>

class SingleInstance;

// The steps both server programs, with and without the window, take around their event loop.
namespace ServerProcess {

// The exit code of a server that does not start because another holds the installation's lock:
// sysexits.h's EX_UNAVAILABLE, on which the system's service is not restarted.
inline constexpr int ExitUnavailable = 69;

// What a start does when another process holds the lock it asked for.
enum class WhenHeld {
    ShowTheFirst, // asks the holder to show its window and ends with 0, saying nothing
    Refuse,       // says who holds it and ends with ExitUnavailable
};

// The folder of the installation's files (see dataFolder()), found before any application object
// exists: a second start must end before it sets anything up.
QString folder();

// What `instance` (of the server or of the console) found decides: a second start does as
// `whenHeld` says; a start that cannot tell whether another runs says why and ends with 1. The
// first gets no value and goes on, its log gathering lines (replies must not wait for a write per
// line) and its open-file limit raised.
std::optional<int> claim(const SingleInstance &instance, int argc, char *argv[],
                         WhenHeld whenHeld = WhenHeld::ShowTheFirst);

// Starts the server and runs the event loop until it ends; SIGTERM and SIGINT stop the server
// first. SIGHUP never ends it: the log says so and `reload` re-reads what the server keeps of
// its settings (the log level; cdset.ini itself is read at each use). The log says when the
// server started, `where` ("on xcb", "without a window"), and when it stopped. Returns the loop's
// exit code.
int run(const std::function<void()> &start, const std::function<void()> &stop, const QString &where,
        const std::function<void()> &reload);

} // namespace ServerProcess
