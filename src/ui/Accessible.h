#pragma once

class QAbstractButton;
class QLineEdit;
class QWidget;

// Where Qt's own accessible interfaces tell assistive tools the wrong thing.
// Each call marks the widget; call it before anything asks for the widget's
// accessible interface (Qt keeps the first one it makes).

// A plain QWidget top-level window is a window, not a filler.
void setAccessibleWindowRole(QWidget* window);

// A read-only text box is a text field whose text is its content, not an
// editable one (Qt reports every line edit as editable).
void setAccessibleReadOnlyField(QLineEdit* edit);

// A button that stays pressed while something is on is a toggle button: a
// button that can be checked, pressed while it is, not a check box (Qt
// reports every checkable button as a check box).
void setAccessibleToggleButton(QAbstractButton* button);
