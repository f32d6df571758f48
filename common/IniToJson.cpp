/*
 * Turns an INI document into one compact JSON object holding a nested object per section. The
 * overload for a file name decodes the file and hands the document to the other overload, which
 * builds the text in a single string.
 */
#include "common/IniToJson.h"

#include "common/Errors.h"
#include "common/IniDocument.h"

#include <QFile>

using namespace Qt::StringLiterals;

namespace {

// Written by hand rather than through QJsonObject: that sorts members and inserts in linear time,
// which turns a large key list quadratic, while file order is what a reader of the list expects.
void appendJsonString(QString &out, const QString &text)
{
    out += u'"';
    for (QChar c : text) {
        switch (c.unicode()) {
        case u'"':
            out += u"\\\"";
            break;
        case u'\\':
            out += u"\\\\";
            break;
        case u'\b':
            out += u"\\b";
            break;
        case u'\f':
            out += u"\\f";
            break;
        case u'\n':
            out += u"\\n";
            break;
        case u'\r':
            out += u"\\r";
            break;
        case u'\t':
            out += u"\\t";
            break;
        default:
            if (c.unicode() < 0x20)
                out += u"\\u%1"_s.arg(c.unicode(), 4, 16, QChar(u'0'));
            else
                out += c;
        }
    }
    out += u'"';
}

} // namespace

QString IniToJson(const IniDocument &ini)
{
    QString out = u"{"_s;
    bool firstSection = true;
    for (const QString &section : ini.sectionNames()) {
        // The exchange returns the old flag and clears it, so a comma precedes each section but
        // the first.
        if (!std::exchange(firstSection, false))
            out += u',';
        appendJsonString(out, section);
        out += u":{";
        bool firstEntry = true;
        for (const auto &[name, value] : ini.entries(section)) {
            if (!std::exchange(firstEntry, false))
                out += u',';
            appendJsonString(out, name);
            out += u':';
            // Values stay strings, even numeric ones: Size="10" gives "Size":"10".
            appendJsonString(out, value);
        }
        out += u'}';
    }
    out += u'}';
    return out;
}

QString IniToJson(const QString &fileName)
{
    QFile file(fileName);
    // Tested before opening, so that a missing file gives {} while an unreadable one throws.
    if (!file.exists())
        return IniToJson(IniDocument());
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(u"Cannot read %1: %2"_s.arg(fileName, file.errorString()));
    return IniToJson(IniDocument::fromBytes(file.readAll()));
}
