#pragma once

#include <QString>

class IniDocument;

// The whole INI file as compact JSON: one object per section, in file order, every value a string.
// A missing file gives "{}"; a file that exists but cannot be read throws FileError.
QString IniToJson(const QString &fileName);
QString IniToJson(const IniDocument &ini);
