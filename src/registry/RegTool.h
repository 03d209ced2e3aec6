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
