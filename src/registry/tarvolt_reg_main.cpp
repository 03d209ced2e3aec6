// tarvolt-reg: query and change the registry store from the command line.
#include "registry/RegTool.h"

#include <QIODevice>
#include <QTextStream>

#include <cstdio>
#include <unistd.h>

namespace {
// Text written to the stream goes out with the bytes of the arguments it
// echoes (argumentBytes), not re-encoded.
class ByteWriter
{
public:
    explicit ByteWriter(std::FILE* file) : m_file(file), m_stream(&m_text, QIODevice::WriteOnly) {}
    QTextStream& stream() { return m_stream; }
    void flush()
    {
        m_stream.flush();
        const QByteArray bytes = argumentBytes(m_text);
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), m_file);
        std::fflush(m_file);
        m_text.clear();
        m_stream.setString(&m_text, QIODevice::WriteOnly);
    }

private:
    std::FILE* m_file;
    QString m_text;
    QTextStream m_stream;
};
} // namespace

int main(int argc, char** argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(decodeArgument(QByteArray(argv[i])));

    ByteWriter out(stdout);
    ByteWriter err(stderr);
    RegToolIo io;
    // Ask before overwriting or deleting only when someone is at a terminal
    // to answer; scripts with stdin redirected go ahead as with /f.
    if (isatty(STDIN_FILENO)) {
        io.confirm = [&out](const QString& question) {
            out.stream() << question << ' ';
            out.flush();
            QTextStream in(stdin);
            const QString answer = in.readLine().trimmed();
            return answer.startsWith(QLatin1Char('y'), Qt::CaseInsensitive);
        };
    }
    const int rc = runRegTool(args, out.stream(), err.stream(), io);
    out.flush();
    err.flush();
    return rc;
}
