// A client window for the lock tests: prints "ready" once it has the
// keyboard, then the text of every key it receives that types something, on standard output.

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include <cstdio>

namespace {

class Probe : public QWidget
{
protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->text().isEmpty())
            return; // modifiers
        std::printf("key %s\n", qPrintable(event->text().toUtf8().toHex()));
        std::fflush(stdout);
    }
    void focusInEvent(QFocusEvent*) override
    {
        std::printf("ready\n");
        std::fflush(stdout);
    }
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    Probe probe;
    probe.setWindowTitle(QStringLiteral("key probe"));
    probe.setFocusPolicy(Qt::StrongFocus);
    probe.resize(300, 200);
    probe.show();
    return app.exec();
}
