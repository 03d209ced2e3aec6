#pragma once

#include <QDialog>
#include <QString>

class AlertState;
class QLabel;
class QPushButton;

// What the three guard alert windows share: a frameless, fixed-size,
// topmost, modeless window owned by the main window, without a taskbar
// entry, destroyed when it closes; closing it for any reason clears the
// alert flag. Controls are placed in twips. Every label shows plain text.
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

    AlertWindow(AlertState& alert, QWidget* owner, const QString& objectName);
    ~AlertWindow() override;

    // Shows the window modeless, centred and on top.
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

    // Escape key: nothing unless a window gives it a meaning.
    virtual void escapePressed() {}

    void reject() override;
    void done(int result) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void clearFlag();
    AlertState& m_alert;
};
