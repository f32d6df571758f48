#pragma once

#include <QString>

// How many files the process may hold open, which the system keeps apart from the portable
// classes.

// Raises the soft limit to the hard one: every client connection takes a file, and so does every
// hand-out's lock of List.ini, so the server must not be held to the usual default of 1,024.
// Returns a line for the log that says what the limit is now, or why it could not be raised.
QString raiseOpenFileLimit();
