#pragma once

#include <QString>

#include <functional>
#include <optional>

class SingleInstance;

// The steps both server programs, with and without the window, take around their event loop.
namespace ServerProcess {

// The folder of the installation's files (see dataFolder()), found before any application object
// exists: a second start must end before it sets anything up.
QString folder();

// What `instance` (of the server or of the console) found decides: a second start asks the first
// one to show its window and ends with 0, saying nothing; a start that cannot tell whether another
// runs says why and ends with 1. The first gets no value and goes on, its log gathering lines
// (replies must not wait for a write per line) and its open-file limit raised.
std::optional<int> claim(const SingleInstance &instance, int argc, char *argv[]);

// Starts the server and runs the event loop until it ends; SIGTERM and SIGINT stop the server
// first. The log says when the server started, `where` ("on xcb", "without a window"), and
// when it stopped. Returns the loop's exit code.
int run(const std::function<void()> &start, const std::function<void()> &stop,
        const QString &where);

} // namespace ServerProcess
