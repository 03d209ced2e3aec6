#pragma once

class QLineEdit;
class QWidget;

// Where Qt's own accessible interfaces tell assistive tools the wrong thing.

// A plain QWidget top-level window is a window, not a filler.
void setAccessibleWindowRole(QWidget* window);

// A read-only text box is a field that shows text, not an editable one
// (Qt reports every line edit as editable).
void setAccessibleReadOnlyField(QLineEdit* edit);
