#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

// Every message box of the program goes through here, so tests and scripted
// runs can answer it. Boxes are application-modal and stay on top.
class MessageBox
{
public:
    enum Button
    {
        NoButton = 0,
        Ok = 1,
        Cancel = 2,
        Yes = 6,
        No = 7
    };
    enum Buttons
    {
        OkOnly,
        YesNo,
        YesNoCancel
    };
    enum Icon
    {
        NoIcon,
        Information,
        Warning,
        Critical,
        Question
    };

    struct Shown
    {
        QString title;
        QString text;
        Icon icon;
        Buttons buttons;
    };

    static Button show(QWidget* parent, Icon icon, const QString& title, const QString& text,
                       Buttons buttons = OkOnly);

    // The next box is not shown; it returns this answer at once.
    static void setNextAnswer(Button answer);
    // Answer every box at once with this (until cleared with NoButton).
    static void setAutoAnswer(Button answer);
    // Boxes shown (or answered) since the last clear.
    static const QList<Shown>& history();
    static void clearHistory();
};
