/*
 * Every message box goes through show(), which records the call in g_history before answering it.
 * A one-shot queued answer is used first, then a standing auto-answer, and only then a real
 * QMessageBox. The Qt result is mapped back to the Button enum. The statics share the three
 * file-level variables.
 */
#include "ui/MessageBox.h"
#include "ui/WindowPlace.h"

#include <QMessageBox>

namespace {
// A one-shot answer, which takes precedence over g_autoAnswer.
std::optional<MessageBox::Button> g_nextAnswer;
// NoButton means no auto-answer.
MessageBox::Button g_autoAnswer = MessageBox::NoButton;
QList<MessageBox::Shown> g_history;

QMessageBox::Icon toQt(MessageBox::Icon icon)
{
    switch (icon) {
    case MessageBox::Information:
        return QMessageBox::Information;
    case MessageBox::Warning:
        return QMessageBox::Warning;
    case MessageBox::Critical:
        return QMessageBox::Critical;
    case MessageBox::Question:
        return QMessageBox::Question;
    case MessageBox::NoIcon:
        break;
    }
    return QMessageBox::NoIcon;
}
} // namespace

MessageBox::Button MessageBox::show(QWidget* parent, Icon icon, const QString& title, const QString& text,
                                    Buttons buttons)
{
    // Recorded first, so history also lists boxes answered without being shown.
    g_history.append({title, text, icon, buttons});
    if (g_nextAnswer) {
        const Button answer = *g_nextAnswer;
        // Cleared so that it answers only one box.
        g_nextAnswer.reset();
        return answer;
    }
    if (g_autoAnswer != NoButton)
        return g_autoAnswer;

    if (parent)
        refreshWindowPlace(parent->window()); // the box is centred on it
    // The buttons start empty and are chosen by the switch below. Plain text shows any markup in
    // the message literally.
    QMessageBox box(toQt(icon), title, text, QMessageBox::NoButton, parent);
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    switch (buttons) {
    case OkOnly:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case YesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
    case YesNoCancel:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        break;
    }
    box.raise();
    box.activateWindow();
    switch (box.exec()) {
    case QMessageBox::Yes:
        return Yes;
    case QMessageBox::No:
        return No;
    case QMessageBox::Cancel:
        return Cancel;
    case QMessageBox::Ok:
        return Ok;
    default:
        // Closed without a button: the box's escape answer.
        return buttons == YesNo ? No : (buttons == YesNoCancel ? Cancel : Ok);
    }
}

void MessageBox::setNextAnswer(Button answer)
{
    g_nextAnswer = answer;
}

void MessageBox::setAutoAnswer(Button answer)
{
    // Passing NoButton turns the auto-answer off.
    g_autoAnswer = answer;
}

const QList<MessageBox::Shown>& MessageBox::history()
{
    return g_history;
}

void MessageBox::clearHistory()
{
    g_history.clear();
}
