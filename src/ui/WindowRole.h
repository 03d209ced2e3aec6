#pragma once

class QWidget;

// Makes assistive tools see a plain QWidget top-level window as a window
// (Qt reports such widgets as fillers).
void setAccessibleWindowRole(QWidget* window);
