#pragma once

#include <QByteArray>
#include <QString>

// What kuvo does: replaces the server program `serverName` in `folder` with the one in the update
// package `packageName` (both names relative to the folder) and starts it there.
//
// The package is checked whole against `trustedKeyPem` (an Ed25519 public key; empty trusts
// none), its signed version must be the one its name gives and higher than the installed server's,
// and its files are written beside their targets before the running server is ended, so a
// refused package ends, changes and starts nothing. A package named other than "*.zip" is left
// alone; any other is deleted once it has been used or refused. Failures throw: PackageError for
// a refused package, FileError, StartError.
void RunUpdate(const QString &folder, const QString &serverName, const QString &packageName,
               const QByteArray &trustedKeyPem);
