#pragma once

#include <QString>
#include <QStringList>
#include <QTextStream>

#include <functional>

// The command logic of tarvolt-reg, a reg.exe-style tool on the registry store:
//   query KEY [/v NAME | /ve]
//   add KEY [/v NAME | /ve] [/t TYPE] [/s SEPARATOR] [/d DATA] [/f]
//   delete KEY [/v NAME | /ve | /va] [/f]
struct RegToolIo
{
    // The store file; empty means RegistryStore::defaultPath().
    QString storePath;
    // Asks a Yes/No question before overwriting or deleting (unless /f was
    // given); true means go ahead. When empty, nothing is asked.
    std::function<bool(const QString& question)> confirm;
};

// Runs one command (args without the program name). Results go to out; a
// failure writes one "ERROR: ..." line to err and returns 1, success returns 0.
int runRegTool(const QStringList& args, QTextStream& out, QTextStream& err, const RegToolIo& io);

// The usage text printed for /?.
QString regToolUsage();

// Command-line arguments keep their bytes. decodeArgument() reads valid
// UTF-8 as it is and turns every other byte b (0x80 to 0xFF) into the
// private-use character U+F700 + b; bytes that spell one of those
// characters in UTF-8 are turned over byte by byte as well. So two
// different byte strings never give the same text, and argumentBytes()
// gives the bytes back.
QString decodeArgument(const QByteArray& bytes);
QByteArray argumentBytes(const QString& text);
