#pragma once

#include <QDialog>
#include <QString>

#include <functional>

class QLabel;
class QPushButton;

// What the three guard alert windows share: a frameless, fixed-size,
// topmost, modeless window owned by the main window, without a taskbar
// entry, destroyed when it closes; closing it for any reason runs its
// release callback once (the guard gives its alert ticket back there). Controls are placed in twips. Every
// label shows plain text. Every button answers through answer(): a window answers once, and a second click,
// Escape or a close while the first answer runs (logging lets events run) does nothing.
class AlertWindow : public QDialog
{
    Q_OBJECT
public:
    enum LabelStyle
    {
        Title,   // Tahoma 14.25 bold, right-aligned
        Heading, // bold 6.75
        Text,    // 6.75
        Value,   // bold 6.75, sized to its text; underscores until filled
        Notice,  // dark red 6.75, wrapped in its box
        Note,    // 6.75, centred
    };

    AlertWindow(QWidget* owner, const QString& objectName, std::function<void()> release);
    ~AlertWindow() override;

    // True once an answer has begun.
    bool answered() const { return m_answered; }

    // Shows the window modeless, centred and on top, without taking the
    // keyboard from the window the user is typing in. When the user
    // activates it, the keyboard starts on the initial answer.
    void showAlert();

    // Moves a control by a distance in twips (negative: up).
    static void moveByTwips(QWidget* widget, int dyTwips);

protected:
    // Label at (left, top) in twips; width/height 0 sizes it to its text.
    QLabel* addLabel(const QString& name, const QString& text, LabelStyle style, int left, int top,
                     int width = 0, int height = 0);
    QPushButton* addButton(const QString& name, const QString& text, int left, int top, int width,
                           int height);
    // Sets a value label's text (plain text) and resizes it to fit.
    static void setValue(QLabel* label, const QString& text);
    // The design assumes Tahoma; with a wider substitute font a centred note
    // grows about its centre (staying inside the window) instead of being
    // cut, and a value label starts after its caption's text.
    static QLabel* fitNote(QLabel* note);
    static void keepAfter(QLabel* value, const QLabel* caption);

    // The answer the keyboard starts on: one that changes nothing stored.
    void setInitialAnswer(QPushButton* button) { m_initialAnswer = button; }

    // Runs one answer, then closes the window; refused once an answer has begun.
    void answer(const std::function<void()>& steps);

    // Escape key: nothing unless a window gives it a meaning.
    virtual void escapePressed() {}

    void reject() override;
    void done(int result) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void releaseOnce();

    std::function<void()> m_release;
    bool m_answered = false;
    bool m_closing = false; // answer() is closing the window
    QPushButton* m_initialAnswer = nullptr;
};
